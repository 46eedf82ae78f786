# HvFuzzRun: one bounded libFuzzer run (cmake -P), the test <name>_fuzz_libfuzzer.
#
#   -DFUZZER=<binary> -DWORK=<dir> -DSEEDS=<dir> -DREPLAY=<dir> -DSECONDS=<n>
#
# The inputs the fuzzer adds go to <WORK>/corpus, emptied first, so that every run starts from
# the committed seeds and replay inputs alone; a fault's input is written into <WORK>/found.
# A fault fails the test and names the file to copy into the replay directory.
file(REMOVE_RECURSE ${WORK}/corpus ${WORK}/found)
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/found)
set(dirs ${WORK}/corpus)
foreach(dir ${SEEDS} ${REPLAY})
    if(IS_DIRECTORY ${dir})
        list(APPEND dirs ${dir})
    endif()
endforeach()
execute_process(
    COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
            -artifact_prefix=${WORK}/found/ ${dirs}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(GLOB found ${WORK}/found/*)
    message(FATAL_ERROR "the fuzzer found a fault (status ${status}); keep its input as a replay case: ${found} "
                        "-> ${REPLAY}/")
endif()
