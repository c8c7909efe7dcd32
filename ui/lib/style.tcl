# The wizard's look: the ttk theme, the named styles its pages use, and the
# sizes of things. Every size comes from the fonts (their sizes are in
# points, which follow [tk scaling]) or is given in points: nothing is
# counted in pixels, so the window grows with the screen's resolution.

namespace eval qs::gui {

# The width of n characters of the text font, in pixels.
proc chars {n} {
    expr {$n * [font measure TkDefaultFont 0]}
}

# The height of n lines of the text font, in pixels.
proc lines {n} {
    expr {$n * [font metrics TkDefaultFont -linespace]}
}

# A named font: the text font, scaled and with options of its own.
proc deriveFont {name scale args} {
    set base [font actual TkDefaultFont]
    set size [expr {round([dict get $base -size] * $scale)}]
    if {$name ni [font names]} { font create $name }
    font configure $name {*}$base -size $size {*}$args
}

proc style {} {
    catch {ttk::style theme use clam}
    deriveFont QsBold 1.0 -weight bold
    deriveFont QsHead 1.3 -weight bold
    deriveFont QsBig 1.2 -weight bold
    deriveFont QsBrand 1.6 -weight bold
    # Arrows, scroll bars, progress bars and check boxes at the text's size.
    set line [lines 1]
    foreach style {. TScrollbar TProgressbar TSpinbox TCombobox} {
        ttk::style configure $style -arrowsize [expr {round($line * ($style eq "TSpinbox" ? 0.5 : 0.8))}]
    }
    ttk::style configure TCheckbutton -indicatorsize [expr {round($line * 0.6)}]
    ttk::style configure TRadiobutton -indicatorsize [expr {round($line * 0.6)}]
    ttk::style configure Side.TFrame -background #2f4a66
    ttk::style configure Side.TLabel -background #2f4a66 -foreground #b9c7d6 -padding {10p 2p}
    ttk::style configure SideNow.TLabel -background #2f4a66 -foreground white -padding {10p 2p} \
        -font QsBold
    ttk::style configure Brand.TLabel -background #2f4a66 -foreground white -padding {10p 12p 10p 13p} \
        -font QsBrand
    ttk::style configure Head.TLabel -font QsHead
    ttk::style configure Sub.TLabel -foreground #555555
    ttk::style configure Bad.TLabel -foreground #b00020
    ttk::style configure Good.TLabel -foreground #1b6e20
    # Every text colour has a contrast of at least 4.5:1 on the theme's
    # background (#dcdad5): the error colour 5.2, the good one 4.6, the
    # warning's 4.9, the grey 5.3.
    ttk::style configure Warn.TLabel -foreground #7f5000
    ttk::style configure Big.TLabel -font QsBig
    ttk::style configure TProgressbar -background #3a78b5 -lightcolor #5a98d5 \
        -darkcolor #2a5885 -bordercolor #8a8a8a -troughcolor #e8e8e8
    ttk::style configure GoodBig.TLabel -foreground #1b6e20 -font QsBig
    ttk::style configure BadBig.TLabel -foreground #b00020 -font QsBig
}

# The side bar as wide as its widest entry in bold (the page shown is), so
# that it keeps its width from page to page in every language: each label
# measured in the style of the page shown.
proc sideWidth {labels} {
    set width 0
    foreach w $labels {
        set style [$w cget -style]
        $w configure -style SideNow.TLabel
        update idletasks
        set width [expr {max($width, [winfo reqwidth $w])}]
        $w configure -style $style
    }
    return $width
}

# A label whose text wraps at the width it is given (at first, at about
# sixty characters). While the window's size is being worked out, widths
# follow the texts and not the other way round (see openSize).
proc wrapLabel {w args} {
    ttk::label $w -wraplength [chars 60] -justify left {*}$args
    bind $w <Configure> {
        if {!$qs::gui::sizing} {
            %W configure -wraplength [expr {max([qs::gui::chars 15], %w - 4)}]
        }
    }
    return $w
}

}
