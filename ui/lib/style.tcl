# The wizard's look: the ttk theme and the named styles its pages use.

namespace eval qs::gui {

proc style {} {
    catch {ttk::style theme use clam}
    ttk::style configure Side.TFrame -background #2f4a66
    ttk::style configure Side.TLabel -background #2f4a66 -foreground #b9c7d6 -padding {14 3}
    ttk::style configure SideNow.TLabel -background #2f4a66 -foreground white -padding {14 3} \
        -font {TkDefaultFont 10 bold}
    ttk::style configure Brand.TLabel -background #2f4a66 -foreground white -padding {14 16 14 18} \
        -font {TkHeadingFont 16 bold}
    ttk::style configure Head.TLabel -font {TkHeadingFont 13 bold}
    ttk::style configure Sub.TLabel -foreground #555555
    ttk::style configure Bad.TLabel -foreground #b00020
    ttk::style configure Good.TLabel -foreground #1b6e20
    ttk::style configure Warn.TLabel -foreground #9a6000
    ttk::style configure Big.TLabel -font {TkHeadingFont 12 bold}
    ttk::style configure TProgressbar -background #3a78b5 -lightcolor #5a98d5 \
        -darkcolor #2a5885 -bordercolor #8a8a8a -troughcolor #e8e8e8
    ttk::style configure GoodBig.TLabel -foreground #1b6e20 -font {TkHeadingFont 12 bold}
    ttk::style configure BadBig.TLabel -foreground #b00020 -font {TkHeadingFont 12 bold}
}

# A label whose text wraps at the width it is given.
proc wrapLabel {w args} {
    ttk::label $w -wraplength 500 -justify left {*}$args
    bind $w <Configure> {%W configure -wraplength [expr {max(200, %w - 4)}]}
    return $w
}

}
