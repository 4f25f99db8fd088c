# Wendloft's own targets. Sources are picked up by folder, so a new file in a subsystem
# folder joins its library without touching this file.
option(WENDLOFT_WERROR "Treat warnings in Wendloft's own code as errors" OFF)

set(WENDLOFT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(WENDLOFT_WERROR)
    list(APPEND WENDLOFT_WARNINGS -Werror)
endif()

if(WENDLOFT_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A source's own types in an unnamed namespace are used by its tests' fixtures; in a batch
    # the source is an included file, which this warning would take for a header.
    list(APPEND WENDLOFT_WARNINGS -Wno-subobject-linkage)
endif()

# Sources that include X11's headers are compiled on their own, never in a batch of files
# (WENDLOFT_UNITY). X11's headers define macros with everyday names (None, Bool, Status, Window,
# Success, KeyPress, ...) that would reach the files after them in a batch; and JUCE's headers
# undefine KeyPress, so a source that includes JUCE's headers and then X11's loses it when an
# earlier file of its batch already brought X11's in. Batches change whenever a file is added or
# renamed; a file must mean the same in any of them. Sources that ask JUCE for its X headers
# (JUCE_GUI_BASICS_INCLUDE_XHEADERS before its header) also parse JUCE themselves: a precompiled
# JUCE header was made without them. These sources are found from their #include and #define
# lines when the build is configured, including those that include one of our headers that brings
# X11's in (at any depth), so no list names them. (An X11 include added to an existing source
# counts from the next configure of a build folder: `cmake <build folder>`.)
set(WENDLOFT_X11_INCLUDE "^[ \t]*#[ \t]*include[ \t]*<X11/")
set(WENDLOFT_X_HEADERS_DEFINE "^[ \t]*#[ \t]*define[ \t]+JUCE_GUI_BASICS_INCLUDE_XHEADERS")

# Whether `file` includes X11's headers itself or one of the headers named in `x11Headers`
# (file names without folder and extension): sets `out` to NONE, X11 or XHEADERS.
function(wendloft_x11_use file x11Headers out)
    set(ours "")
    if(x11Headers)
        list(JOIN x11Headers "|" names)
        set(ours "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*/)?(${names})\\.h\"")
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*(include|define)")
    set(use NONE)
    foreach(line IN LISTS lines)
        if(line MATCHES "${WENDLOFT_X_HEADERS_DEFINE}")
            set(use XHEADERS)
            break()
        elseif(line MATCHES "${WENDLOFT_X11_INCLUDE}" OR (ours AND line MATCHES "${ours}"))
            set(use X11)
        endif()
    endforeach()
    set(${out} ${use} PARENT_SCOPE)
endfunction()

# Our headers that bring X11's in, directly or through another of ours; found once per configure.
function(wendloft_x11_headers out)
    get_property(found GLOBAL PROPERTY WENDLOFT_X11_HEADERS_FOUND)
    if(NOT found)
        file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h
            ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/bench/*.h)
        set(x11Headers "")
        set(grew TRUE)
        while(grew)
            set(grew FALSE)
            foreach(header IN LISTS headers)
                get_filename_component(name ${header} NAME_WE)
                if(name IN_LIST x11Headers)
                    continue()
                endif()
                wendloft_x11_use(${header} "${x11Headers}" use)
                if(NOT use STREQUAL "NONE")
                    list(APPEND x11Headers ${name})
                    set(grew TRUE)
                endif()
            endforeach()
        endwhile()
        set_property(GLOBAL PROPERTY WENDLOFT_X11_HEADERS "${x11Headers}")
        set_property(GLOBAL PROPERTY WENDLOFT_X11_HEADERS_FOUND TRUE)
    endif()
    get_property(x11Headers GLOBAL PROPERTY WENDLOFT_X11_HEADERS)
    set(${out} "${x11Headers}" PARENT_SCOPE)
endfunction()

function(wendloft_compile_x11_sources_alone target)
    wendloft_x11_headers(x11Headers)
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.(cpp|cc|c)$")
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
        wendloft_x11_use(${path} "${x11Headers}" use)
        if(use STREQUAL "X11")
            set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        elseif(use STREQUAL "XHEADERS")
            set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

function(wendloft_setup_target target)
    target_compile_options(${target} PRIVATE ${WENDLOFT_WARNINGS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    wendloft_compile_x11_sources_alone(${target})
endfunction()

# Precompiled headers (WENDLOFT_PCH): the JUCE module headers take most of a small source's
# compile time, so each target parses the set its sources mostly use once. A bigger set than a
# source needs costs it the loading (about a second for the interface's set), so the libraries
# below the interface get the audio set and the interface the whole set.
set(WENDLOFT_PCH_AUDIO <juce_core/juce_core.h> <juce_audio_formats/juce_audio_formats.h>)
set(WENDLOFT_PCH_INTERFACE ${WENDLOFT_PCH_AUDIO} <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_devices/juce_audio_devices.h>)
function(wendloft_precompile target)
    if(WENDLOFT_PCH)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# Everything below the interface: platform layer, model, capture, files, Session.
file(GLOB_RECURSE WENDLOFT_CORE_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/platform/*.cpp
    ${PROJECT_SOURCE_DIR}/src/model/*.cpp
    ${PROJECT_SOURCE_DIR}/src/capture/*.cpp
    ${PROJECT_SOURCE_DIR}/src/io/*.cpp
    ${PROJECT_SOURCE_DIR}/src/session/*.cpp)
add_library(wendloft STATIC ${WENDLOFT_CORE_SOURCES})
wendloft_setup_target(wendloft)
wendloft_precompile(wendloft ${WENDLOFT_PCH_AUDIO})
# These effects and the resampler's filter build their loops for several processors (AVX-512,
# AVX2, neither) and pick one when the program loads; a fused multiply-add would round
# differently on some of them, so none is made and every processor gives the same samples. (A
# precompiled header serves only the options it was made with, so these parse their headers
# themselves.)
set_source_files_properties(
    ${PROJECT_SOURCE_DIR}/src/model/Compressor.cpp ${PROJECT_SOURCE_DIR}/src/model/Reverb.cpp
    ${PROJECT_SOURCE_DIR}/src/model/PolyphaseFilter.cpp
    TARGET_DIRECTORY wendloft PROPERTIES COMPILE_OPTIONS -ffp-contract=off
    SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(wendloft PUBLIC wendloft_juce PkgConfig::WL_MEDIA ${WL_MP3LAME})
target_link_libraries(wendloft PUBLIC PkgConfig::WL_DESKTOP)

# The interface: look, decks and panels.
file(GLOB_RECURSE WENDLOFT_UI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/ui/*.cpp)
if(WENDLOFT_UI_SOURCES)
    add_library(wendloft_ui STATIC ${WENDLOFT_UI_SOURCES})
    wendloft_setup_target(wendloft_ui)
    wendloft_precompile(wendloft_ui ${WENDLOFT_PCH_INTERFACE})
    target_link_libraries(wendloft_ui PUBLIC wendloft)

    # The update check asks https://<host>/api/wendloft/latest. Test builds may point it at a
    # server of the tests' own through $WENDLOFT_TEST_UPDATE_URL; other builds never read it.
    set(WENDLOFT_UPDATE_HOST "updates.pellinforth.com" CACHE STRING
        "Host name (and optional :port) of the update server, asked over https")
    if(NOT WENDLOFT_UPDATE_HOST MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
        message(FATAL_ERROR "WENDLOFT_UPDATE_HOST must be a host name, optionally with :port")
    endif()
    target_compile_definitions(wendloft_ui PRIVATE WENDLOFT_UPDATE_HOST="${WENDLOFT_UPDATE_HOST}")
    if(WENDLOFT_TESTS)
        target_compile_definitions(wendloft_ui PRIVATE WENDLOFT_TEST_HOOKS=1)
    endif()
endif()

# The application: everything but main() in a library the tests link too; the program itself
# is `wendloft`, with the shipped resources copied beside it.
file(GLOB_RECURSE WENDLOFT_APP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/app/*.cpp)
list(FILTER WENDLOFT_APP_SOURCES EXCLUDE REGEX "/src/app/Main\\.cpp$")
if(WENDLOFT_APP_SOURCES)
    add_library(wendloft_app STATIC ${WENDLOFT_APP_SOURCES})
    wendloft_setup_target(wendloft_app)
    target_link_libraries(wendloft_app PUBLIC wendloft_ui)
    target_compile_definitions(wendloft_app PUBLIC WENDLOFT_VERSION="${PROJECT_VERSION}")

    add_executable(wendloft_program ${PROJECT_SOURCE_DIR}/src/app/Main.cpp)
    set_target_properties(wendloft_program PROPERTIES OUTPUT_NAME wendloft)
    wendloft_setup_target(wendloft_program)
    target_link_libraries(wendloft_program PRIVATE wendloft_app)
    add_custom_command(TARGET wendloft_program POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources
                $<TARGET_FILE_DIR:wendloft_program>/Resources)
endif()
