# Empty dependencies file for qivinstall.
# This may be replaced when dependencies are built.
