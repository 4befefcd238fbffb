# Builds the demo distribution disk: the files of demo/disk as they are, and
# the files of demo/payload and the assembled SETUP.EXE compressed with
# distpack (name ending in "~").
# cmake -DSRC=<demo folder> -DOUT=<disk folder> -DDISTPACK=<distpack> -DSETUP=<SETUP.EXE> -P make-disk.cmake
file(REMOVE_RECURSE ${OUT})
file(COPY ${SRC}/disk/ DESTINATION ${OUT})

# The driver: a large binary file of many compressed blocks, made from the fonts.
set(work ${OUT}.work)
file(REMOVE_RECURSE ${work})
file(COPY ${SRC}/payload/ DESTINATION ${work})
file(MAKE_DIRECTORY ${work}/BIN ${work}/DRV ${work}/UTIL)
file(COPY_FILE ${SETUP} ${work}/BIN/SETUP.EXE)
set(fonts ${SRC}/disk/DOS/BIN/8X16.FNT ${SRC}/disk/DOS/BIN/16X18.FNT ${SRC}/disk/DOS/BIN/8X8.FNT)
set(parts)
foreach(i RANGE 1 9)
  list(APPEND parts ${fonts} ${SRC}/disk/DOS/BIN/FONTS.LIC)
endforeach()
execute_process(COMMAND cat ${parts} OUTPUT_FILE ${work}/DRV/BOARD.SYS RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "cannot make BOARD.SYS")
endif()
execute_process(COMMAND cat ${SRC}/disk/DOS/BIN/16X18.FNT ${SRC}/payload/DOC/README.TXT
                OUTPUT_FILE ${work}/UTIL/BOARDCFG.EXE RESULT_VARIABLE rc)

foreach(f BIN/SETUP.EXE DRV/BOARD.SYS UTIL/BOARDCFG.EXE DOC/README.TXT)
  string(REGEX REPLACE ".$" "~" packed ${f})
  get_filename_component(dir ${OUT}/${packed} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${DISTPACK} compress ${work}/${f} -o ${OUT}/${packed} -f RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "distpack could not compress ${f}")
  endif()
endforeach()
# The originals, for tests that compare installed files byte for byte.
file(COPY ${work}/ DESTINATION ${OUT}.expanded)
file(REMOVE_RECURSE ${work})
