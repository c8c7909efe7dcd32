CMakeFiles/qivinstall.dir/accounts/safefile.cpp.o: \
 /work/main/accounts/safefile.cpp /usr/include/stdc-predef.h
