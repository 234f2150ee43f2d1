# cmake -DFROM=DIR -DTO=DIR -P CopyFolder.cmake: the files of FROM into TO,
# nothing when FROM does not exist (yet).
if(EXISTS "${FROM}")
  file(COPY "${FROM}/" DESTINATION "${TO}")
endif()
