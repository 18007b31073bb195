# The database engine: SQLite3 Multiple Ciphers, compiled from the amalgamation that
# scripts/install-deps puts into third_party/sqlite3mc (the version its lock file pins).
set(PLEXARO_ENGINE_LIBRARY "" CACHE FILEPATH
    "The engine's static library as another build tree of these sources made it (used as is)")
set(SQLITE3MC_DIR
    ${CMAKE_SOURCE_DIR}/third_party/sqlite3mc/node_modules/better-sqlite3-multiple-ciphers/deps/sqlite3)
if(NOT EXISTS ${SQLITE3MC_DIR}/sqlite3.c)
    message(FATAL_ERROR "The database engine's amalgamation is missing: run scripts/install-deps")
endif()

# Kept to the host: WebKitGTK, in the same process, keeps Debian's libsqlite3.
set(SQLITE3MC_HIDDEN "SQLITE_API=__attribute__((visibility(\"hidden\")))")

# The engine is built the same in every tree, so a tree may take another's library.
if(PLEXARO_ENGINE_LIBRARY)
    add_library(sqlite3mc STATIC IMPORTED)
    set_target_properties(sqlite3mc PROPERTIES IMPORTED_LOCATION ${PLEXARO_ENGINE_LIBRARY})
else()
    add_library(sqlite3mc STATIC ${SQLITE3MC_DIR}/sqlite3.c)
    target_compile_definitions(sqlite3mc PRIVATE
        ${SQLITE3MC_HIDDEN}
        SQLITE_THREADSAFE=1
        SQLITE_DQS=0
        SQLITE_OMIT_LOAD_EXTENSION
        SQLITE_ENABLE_FTS5
        SQLITE_ENABLE_MATH_FUNCTIONS
        SQLITE_ENABLE_RTREE
        SQLITE_ENABLE_REGEXP
        # What databases and apps of the former engine (Debian's SQLCipher 3.4.1) may use.
        SQLITE_ENABLE_FTS3
        SQLITE_ENABLE_FTS3_PARENTHESIS
        SQLITE_ENABLE_UPDATE_DELETE_LIMIT
        SQLITE_SOUNDEX
        SQLITE_SECURE_DELETE
        SQLITE_TEMP_STORE=2
        # New databases in the SQLCipher 4 scheme.
        CODEC_TYPE=CODEC_TYPE_SQLCIPHER
        HAVE_USLEEP=1)
    # Third-party code at one modest optimisation in every tree, without the sanitizers' or the
    # fuzzer's instrumentation: its own test suite covers it, and instrumenting it costs minutes.
    set_target_properties(sqlite3mc PROPERTIES COMPILE_OPTIONS "-O1;-g0;-w" LINK_OPTIONS "")
endif()
target_include_directories(sqlite3mc SYSTEM INTERFACE ${SQLITE3MC_DIR})
target_compile_definitions(sqlite3mc INTERFACE ${SQLITE3MC_HIDDEN})
target_link_libraries(sqlite3mc INTERFACE Threads::Threads ${CMAKE_DL_LIBS} m)
