# cmake -DPROGRAM=... "-DARGUMENTS=a b" -DOUTPUT=file -P WriteProgramOutput.cmake: runs the
# program with the space-separated arguments and writes what it prints to OUTPUT; a program that
# fails fails the build and leaves no file.
separate_arguments(arguments UNIX_COMMAND "${ARGUMENTS}")
execute_process(COMMAND ${PROGRAM} ${arguments}
                OUTPUT_VARIABLE output
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${PROGRAM} ${ARGUMENTS} failed: ${result}")
endif()
file(WRITE ${OUTPUT} "${output}")
