# cmake -DFILES=a.cpp|b.h -DSTAMP=file -P RefuseClimbingIncludes.cmake
# Fails on an include that climbs out of its file's folder ("../player/face.h"):
# the compiler would find it next to the file, past the include roots that
# keep each layer to the layers below it. Writes STAMP when none does.
string(REPLACE "|" ";" files "${FILES}")
set(found "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\./")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND found "${file}: ${line}: a relative include that climbs out of its folder\n")
  endforeach()
endforeach()
if(found)
  # One line each, as written: FATAL_ERROR would wrap them.
  message(NOTICE "${found}")
  message(FATAL_ERROR "Include a lower layer's header by its layer's name (\"drive/disc.h\").")
endif()
file(TOUCH "${STAMP}")
