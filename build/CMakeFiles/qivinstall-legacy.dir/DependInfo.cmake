
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/accounts/accountdb.cpp" "CMakeFiles/qivinstall-legacy.dir/accounts/accountdb.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/accounts/accountdb.cpp.o.d"
  "/work/main/accounts/install.cpp" "CMakeFiles/qivinstall-legacy.dir/accounts/install.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/accounts/install.cpp.o.d"
  "/work/main/accounts/queries.cpp" "CMakeFiles/qivinstall-legacy.dir/accounts/queries.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/accounts/queries.cpp.o.d"
  "/work/main/accounts/safefile.cpp" "CMakeFiles/qivinstall-legacy.dir/accounts/safefile.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/accounts/safefile.cpp.o.d"
  "/work/main/packages/childrun.cpp" "CMakeFiles/qivinstall-legacy.dir/packages/childrun.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/packages/childrun.cpp.o.d"
  "/work/main/packages/diskprobe.cpp" "CMakeFiles/qivinstall-legacy.dir/packages/diskprobe.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/packages/diskprobe.cpp.o.d"
  "/work/main/packages/progress.cpp" "CMakeFiles/qivinstall-legacy.dir/packages/progress.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/packages/progress.cpp.o.d"
  "/work/main/packages/unpack.cpp" "CMakeFiles/qivinstall-legacy.dir/packages/unpack.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/packages/unpack.cpp.o.d"
  "/work/main/shell/commands.cpp" "CMakeFiles/qivinstall-legacy.dir/shell/commands.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/shell/commands.cpp.o.d"
  "/work/main/shell/console.cpp" "CMakeFiles/qivinstall-legacy.dir/shell/console.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/shell/console.cpp.o.d"
  "/work/main/shell/main.cpp" "CMakeFiles/qivinstall-legacy.dir/shell/main.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/shell/main.cpp.o.d"
  "/work/main/shell/notifier.cpp" "CMakeFiles/qivinstall-legacy.dir/shell/notifier.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/shell/notifier.cpp.o.d"
  "/work/main/shell/numbers.cpp" "CMakeFiles/qivinstall-legacy.dir/shell/numbers.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/shell/numbers.cpp.o.d"
  "/work/main/shell/startup.cpp" "CMakeFiles/qivinstall-legacy.dir/shell/startup.cpp.o" "gcc" "CMakeFiles/qivinstall-legacy.dir/shell/startup.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
