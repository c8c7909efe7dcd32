CMakeFiles/qivinstall.dir/packages/childrun.cpp.o: \
 /work/main/packages/childrun.cpp /usr/include/stdc-predef.h
