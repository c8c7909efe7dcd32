CMakeFiles/qivinstall.dir/accounts/accountdb.cpp.o: \
 /work/main/accounts/accountdb.cpp /usr/include/stdc-predef.h
