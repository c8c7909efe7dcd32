CMakeFiles/qivinstall.dir/packages/progress.cpp.o: \
 /work/main/packages/progress.cpp /usr/include/stdc-predef.h
