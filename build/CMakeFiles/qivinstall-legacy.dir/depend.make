# Empty dependencies file for qivinstall-legacy.
# This may be replaced when dependencies are built.
