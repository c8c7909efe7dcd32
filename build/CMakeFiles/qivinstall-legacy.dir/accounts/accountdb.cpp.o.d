CMakeFiles/qivinstall-legacy.dir/accounts/accountdb.cpp.o: \
 /work/main/accounts/accountdb.cpp /usr/include/stdc-predef.h
