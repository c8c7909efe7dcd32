file(REMOVE_RECURSE
  "CMakeFiles/qivinstall.dir/accounts/accountdb.cpp.o"
  "CMakeFiles/qivinstall.dir/accounts/accountdb.cpp.o.d"
  "CMakeFiles/qivinstall.dir/accounts/install.cpp.o"
  "CMakeFiles/qivinstall.dir/accounts/install.cpp.o.d"
  "CMakeFiles/qivinstall.dir/accounts/queries.cpp.o"
  "CMakeFiles/qivinstall.dir/accounts/queries.cpp.o.d"
  "CMakeFiles/qivinstall.dir/accounts/safefile.cpp.o"
  "CMakeFiles/qivinstall.dir/accounts/safefile.cpp.o.d"
  "CMakeFiles/qivinstall.dir/packages/childrun.cpp.o"
  "CMakeFiles/qivinstall.dir/packages/childrun.cpp.o.d"
  "CMakeFiles/qivinstall.dir/packages/diskprobe.cpp.o"
  "CMakeFiles/qivinstall.dir/packages/diskprobe.cpp.o.d"
  "CMakeFiles/qivinstall.dir/packages/progress.cpp.o"
  "CMakeFiles/qivinstall.dir/packages/progress.cpp.o.d"
  "CMakeFiles/qivinstall.dir/packages/unpack.cpp.o"
  "CMakeFiles/qivinstall.dir/packages/unpack.cpp.o.d"
  "CMakeFiles/qivinstall.dir/shell/commands.cpp.o"
  "CMakeFiles/qivinstall.dir/shell/commands.cpp.o.d"
  "CMakeFiles/qivinstall.dir/shell/console.cpp.o"
  "CMakeFiles/qivinstall.dir/shell/console.cpp.o.d"
  "CMakeFiles/qivinstall.dir/shell/main.cpp.o"
  "CMakeFiles/qivinstall.dir/shell/main.cpp.o.d"
  "CMakeFiles/qivinstall.dir/shell/notifier.cpp.o"
  "CMakeFiles/qivinstall.dir/shell/notifier.cpp.o.d"
  "CMakeFiles/qivinstall.dir/shell/numbers.cpp.o"
  "CMakeFiles/qivinstall.dir/shell/numbers.cpp.o.d"
  "CMakeFiles/qivinstall.dir/shell/startup.cpp.o"
  "CMakeFiles/qivinstall.dir/shell/startup.cpp.o.d"
  "qivinstall"
  "qivinstall.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/qivinstall.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
