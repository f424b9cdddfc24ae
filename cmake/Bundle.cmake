# Helpers shared by the platform layer, the frameworks and the bundle.

# A shared library of the platform layer, made of the sources given from its folder
# platform/<library>/: built into PLATFORM_LIB_DIR, outside the bundle. Its install name
# (DT_SONAME) is its absolute path, so every image that links it names it by that path in
# DT_NEEDED: the loader opens that file and looks nowhere else, and no run-path entry, nor a file
# of the same name in a bundle's Frameworks folder, can stand in for it.
#
# The folder holds three kinds of header. Public ones, in include/<library>/, are all that the
# library gives those that link it (#include "<library>/X.h"). Internal ones, in
# internal/<library>/, are shared with the platform's other libraries and the tests, never with
# the system's code: they come with <name>Internal (platform_internal_headers). Private ones, at
# the top beside the sources, are the library's own.
function(platform_library name)
    add_library(${name} SHARED ${ARGN})
    target_link_libraries(${name} PRIVATE wrenfield_warnings)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/internal)
        target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/internal)
    endif()
    set(file ${CMAKE_SHARED_LIBRARY_PREFIX}${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
    set_target_properties(${name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${PLATFORM_LIB_DIR}
        NO_SONAME ON)  # CMake's own soname would be the bare file name
    target_link_options(${name} PRIVATE "LINKER:-soname,${PLATFORM_LIB_DIR}/${file}")
endfunction()

# <name>Internal, an INTERFACE target: the internal headers of the platform library <name> (the
# internal/ folder beside the calling CMakeLists.txt), for the platform libraries and tests that
# need them. The targets given come with them (the library itself, as a rule).
function(platform_internal_headers name)
    add_library(${name}Internal INTERFACE)
    target_include_directories(${name}Internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/internal)
    target_link_libraries(${name}Internal INTERFACE ${ARGN})
endfunction()

# Sets an executable's or library's run path to exactly the entries given, in order, as DT_RUNPATH.
# "$ORIGIN" is written as it stands into the binary.
function(set_run_path target)
    set_target_properties(${target} PROPERTIES
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "${ARGN}")
    target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
endfunction()
