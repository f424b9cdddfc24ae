# Helpers shared by the platform layer, the frameworks and the bundle.

# A shared library of the platform layer: built into PLATFORM_LIB_DIR, outside the bundle. Its
# install name (DT_SONAME) is its absolute path, so every image that links it names it by that path
# in DT_NEEDED: the loader opens that file and looks nowhere else, and no run-path entry, nor a
# file of the same name in a bundle's Frameworks folder, can stand in for it.
function(platform_library name)
    add_library(${name} SHARED ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/platform)
    set(file ${CMAKE_SHARED_LIBRARY_PREFIX}${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${PLATFORM_LIB_DIR}
        NO_SONAME ON)  # CMake's own soname would be the bare file name
    target_link_options(${name} PRIVATE "LINKER:-soname,${PLATFORM_LIB_DIR}/${file}")
endfunction()

# Sets an executable's or library's run path to exactly the entries given, in order, as DT_RUNPATH.
# "$ORIGIN" is written as it stands into the binary.
function(set_run_path target)
    set_target_properties(${target} PROPERTIES
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "${ARGN}")
    target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
endfunction()
