file(REMOVE_RECURSE
  "CMakeFiles/qivinstall-legacy.dir/accounts/accountdb.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/accounts/accountdb.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/accounts/install.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/accounts/install.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/accounts/queries.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/accounts/queries.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/accounts/safefile.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/accounts/safefile.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/packages/childrun.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/packages/childrun.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/packages/diskprobe.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/packages/diskprobe.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/packages/progress.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/packages/progress.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/packages/unpack.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/packages/unpack.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/shell/commands.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/shell/commands.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/shell/console.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/shell/console.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/shell/main.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/shell/main.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/shell/notifier.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/shell/notifier.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/shell/numbers.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/shell/numbers.cpp.o.d"
  "CMakeFiles/qivinstall-legacy.dir/shell/startup.cpp.o"
  "CMakeFiles/qivinstall-legacy.dir/shell/startup.cpp.o.d"
  "qivinstall-legacy"
  "qivinstall-legacy.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/qivinstall-legacy.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
