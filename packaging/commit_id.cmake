# Writes the commit the sources are built from into OUT, as one definition
# of C++.  The file is rewritten only when the text changes, so a new commit
# compiles that one file again.  A tree that is not a git checkout of its
# own (a tarball, even one unpacked inside another checkout) says "unknown".
# Run as: cmake -DSOURCE=<source dir> -DOUT=<file> -P commit_id.cmake
set(commit "unknown")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${SOURCE}" source_path)
  if(NOT failed AND top)
    file(REAL_PATH "${top}" top)
  endif()
  if(NOT failed AND top STREQUAL source_path)
    execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE head RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND head)
      set(commit "${head}")
      execute_process(COMMAND ${GIT} -C ${SOURCE} status --porcelain --untracked-files=no
                      OUTPUT_VARIABLE changes ERROR_QUIET)
      if(changes)
        string(APPEND commit " with local changes")
      endif()
    endif()
  endif()
endif()
file(CONFIGURE OUTPUT "${OUT}"
     CONTENT "// Written by the build: the commit kel was built from.\n#include \"shell/version.h\"\n\nconst char* const kel_build_commit = \"@commit@\";\n"
     @ONLY)
