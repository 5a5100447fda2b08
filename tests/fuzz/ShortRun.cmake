# A bounded libFuzzer run on a scratch copy of the committed corpus, so the corpus
# in the source tree is never written to.
#   cmake -DFUZZER=... -DCORPUS=... -DSCRATCH=... -DSECONDS=... -P ShortRun.cmake

file (REMOVE_RECURSE ${SCRATCH})
file (MAKE_DIRECTORY ${SCRATCH}/corpus ${SCRATCH}/artifacts)
file (GLOB seeds ${CORPUS}/*)
file (COPY ${seeds} DESTINATION ${SCRATCH}/corpus)

execute_process (
    COMMAND ${FUZZER} ${SCRATCH}/corpus
        -max_total_time=${SECONDS} -seed=1 -rss_limit_mb=2048 -timeout=20 -max_len=8192
        -artifact_prefix=${SCRATCH}/artifacts/ -print_final_stats=1
    RESULT_VARIABLE result)

if (NOT result EQUAL 0)
    file (GLOB found ${SCRATCH}/artifacts/*)
    message (FATAL_ERROR "fuzzer failed (${result}); input kept: ${found}")
endif()
