# One way to register a test: name, sources, libraries and a label per layer (kit, auction, client, e2e).
# WRAPPER: a shell script the test binary runs under (its first argument), e.g. for a private session bus.
# SKIP_RETURN_CODE: the exit code that means "cannot run here" (ctest reports it as skipped).
# POSTGRES: the same binary once more as NAME_postgres (label `postgres`) on the private PostgreSQL of the
# fixture `postgres` (tests/CMakeLists.txt), which it finds through GROVIQ_TEST_POSTGRES.
# POSTGRES_ONLY: only NAME_postgres, for what needs PostgreSQL (several servers on one database).
function(groviq_add_test name)
    cmake_parse_arguments(T "POSTGRES;POSTGRES_ONLY" "LABEL;TIMEOUT;WRAPPER;SKIP_RETURN_CODE" "SOURCES;LIBS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(T_POSTGRES_ONLY)
        set(T_POSTGRES ON)
    elseif(T_WRAPPER)
        add_test(NAME ${name} COMMAND sh ${T_WRAPPER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    if(NOT T_POSTGRES_ONLY)
        set_tests_properties(${name} PROPERTIES
            LABELS "${T_LABEL}"
            TIMEOUT ${T_TIMEOUT}
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GROVIQ_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
        if(DEFINED T_SKIP_RETURN_CODE)
            set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${T_SKIP_RETURN_CODE})
        endif()
    endif()
    if(T_POSTGRES)
        add_test(NAME ${name}_postgres COMMAND ${name})
        set_tests_properties(${name}_postgres PROPERTIES
            LABELS postgres
            TIMEOUT ${T_TIMEOUT}
            FIXTURES_REQUIRED postgres
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GROVIQ_BIN_DIR=${CMAKE_BINARY_DIR}/bin;GROVIQ_TEST_POSTGRES=${GROVIQ_POSTGRES_STATE}")
    endif()
endfunction()
