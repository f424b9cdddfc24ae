# Helpers shared by the platform layer, the frameworks and the bundle.

# A shared library of the platform layer: built into PLATFORM_LIB_DIR, outside the bundle.
function(platform_library name)
    add_library(${name} SHARED ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/platform)
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${PLATFORM_LIB_DIR}
        BUILD_RPATH "$ORIGIN")
endfunction()

# Sets an executable's or library's run path to exactly the entries given, in order, as DT_RUNPATH.
# "$ORIGIN" is written as it stands into the binary.
function(set_run_path target)
    set_target_properties(${target} PROPERTIES
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "${ARGN}")
    target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
endfunction()
