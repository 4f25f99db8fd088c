# JUCE 7.0.5's GIF decoder reads two bytes before its buffer when it fetches an image's first
# block of codes. The GIFs it decodes are its own (on Linux: the hand of every external file
# drag, a selection dragged out of the waveform), so juce_graphics is compiled from a copy of
# its unity source that includes a mended copy of that one file; the rest comes from the
# installed module.
function(wendloft_mend_juce_gif_decoder)
    set(module ${JUCE_MODULES_DIR}/juce_graphics)
    set(copy ${CMAKE_BINARY_DIR}/juce_mended/juce_graphics)
    file(READ ${module}/image_formats/juce_GIFLoader.cpp decoder)
    foreach(index 0 1)
        math(EXPR back "2 - ${index}")
        set(faulty "buffer[${index}] = buffer [lastByteIndex - ${back}];")
        string(FIND "${decoder}" "${faulty}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "JUCE's GIF decoder is not the one this build mends: ${faulty} not found")
        endif()
        string(REPLACE "${faulty}" "if (lastByteIndex >= 2) ${faulty}" decoder "${decoder}")
    endforeach()
    # Written beside, then copied only when it differs: a new configure rebuilds nothing.
    file(WRITE ${copy}/juce_GIFLoader.cpp.new "${decoder}")
    configure_file(${copy}/juce_GIFLoader.cpp.new ${copy}/image_formats/juce_GIFLoader.cpp COPYONLY)
    configure_file(${module}/juce_graphics.cpp ${copy}/juce_graphics.cpp COPYONLY)
    get_target_property(sources juce_graphics INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${module}/juce_graphics\\.cpp$" "${copy}/juce_graphics.cpp")
    if(NOT "${copy}/juce_graphics.cpp" IN_LIST sources)
        message(FATAL_ERROR "juce_graphics is not built from ${module}/juce_graphics.cpp")
    endif()
    set_property(TARGET juce_graphics PROPERTY INTERFACE_SOURCES ${sources})
    set(WENDLOFT_JUCE_GRAPHICS_COPY ${copy}/juce_graphics.cpp PARENT_SCOPE)
endfunction()
wendloft_mend_juce_gif_decoder()

# JUCE 7.0.5's FLAC reader fills with silence whatever its decoder cannot deliver and reports
# success, so a FLAC that is cut off or overwritten reads on as silence for as long as its
# header claims. juce_audio_formats is compiled from a copy of its unity source that includes a
# mended copy of the FLAC codec: a read that finds no more decodable audio before the claimed
# length fails, and the reader's length becomes where the decoded audio ended. Whole files read
# exactly as before.
function(wendloft_mend_juce_flac_reader)
    set(module ${JUCE_MODULES_DIR}/juce_audio_formats)
    set(copy ${CMAKE_BINARY_DIR}/juce_mended/juce_audio_formats)
    file(READ ${module}/codecs/juce_FlacAudioFormat.cpp reader)
    # The end of FlacReader::readSamples: what the reservoir could not be filled with is zeroed,
    # and the read reports success.
    set(zeroing "(size_t) remainingSamples.getLength() * sizeof (int));")
    set(success "return true;")
    string(FIND "${reader}" "${zeroing}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE's FLAC reader is not the one this build mends: ${zeroing} not found")
    endif()
    string(LENGTH "${zeroing}" zeroingLength)
    math(EXPR afterZeroing "${at} + ${zeroingLength}")
    string(SUBSTRING "${reader}" 0 ${afterZeroing} head)
    string(SUBSTRING "${reader}" ${afterZeroing} -1 tail)
    string(FIND "${tail}" "${success}" successAt)
    string(SUBSTRING "${tail}" 0 ${successAt} between)
    string(STRIP "${between}" between)
    if(successAt EQUAL -1 OR NOT between STREQUAL "")
        message(FATAL_ERROR "JUCE's FLAC reader is not the one this build mends: ${success} does not follow ${zeroing}")
    endif()
    string(LENGTH "${success}" successLength)
    math(EXPR afterSuccess "${successAt} + ${successLength}")
    string(SUBSTRING "${tail}" ${afterSuccess} -1 rest)
    set(mended [[


        // Mended for Wendloft: the decoder delivered nothing before the length the header claims
        // (the file is cut off or damaged there). The length becomes what was decoded, and the
        // read fails; reads past the new length give silence, as past the end of a whole file.
        if (! remainingSamples.isEmpty() && remainingSamples.getStart() < lengthInSamples)
        {
            lengthInSamples = remainingSamples.getStart();
            return false;
        }

        return true;]])
    # Written beside, then copied only when it differs: a new configure rebuilds nothing.
    file(WRITE ${copy}/juce_FlacAudioFormat.cpp.new "${head}${mended}${rest}")
    configure_file(${copy}/juce_FlacAudioFormat.cpp.new ${copy}/codecs/juce_FlacAudioFormat.cpp COPYONLY)
    configure_file(${module}/juce_audio_formats.cpp ${copy}/juce_audio_formats.cpp COPYONLY)
    get_target_property(sources juce_audio_formats INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${module}/juce_audio_formats\\.cpp$" "${copy}/juce_audio_formats.cpp")
    if(NOT "${copy}/juce_audio_formats.cpp" IN_LIST sources)
        message(FATAL_ERROR "juce_audio_formats is not built from ${module}/juce_audio_formats.cpp")
    endif()
    set_property(TARGET juce_audio_formats PROPERTY INTERFACE_SOURCES ${sources})
    set(WENDLOFT_JUCE_AUDIO_FORMATS_COPY ${copy}/juce_audio_formats.cpp PARENT_SCOPE)
endfunction()
wendloft_mend_juce_flac_reader()

# JUCE's modules compiled once into a static library that Wendloft's targets link:
# wendloft_juce holds every module the program uses. wendloft_juce_library() makes such a
# library from a list of modules, so a build that needs fewer of them (the fuzz targets)
# compiles only those.
function(wendloft_juce_library target)
    add_library(${target} STATIC)
    list(TRANSFORM ARGN PREPEND juce:: OUTPUT_VARIABLE modules)
    target_link_libraries(${target}
        PRIVATE
            ${modules}
        PUBLIC
            PkgConfig::WL_CODECS PkgConfig::WL_GUI Threads::Threads ${CMAKE_DL_LIBS} rt)

    target_compile_definitions(${target} PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_DARK_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_ALSA=1
        JUCE_JACK=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=0)

    # Consumers see the module headers and the module definitions, but not the module sources.
    target_include_directories(${target} SYSTEM INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
    # JUCE's own sources are not ours to warn about. Their debug information is the line tables
    # only (what a sanitizer's or debugger's stack trace shows), not the local variables: that
    # nearly halves their compile time in the sanitized build, the slowest part of a cold build.
    target_compile_options(${target} PRIVATE -w $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
    # The mended copies of juce_graphics' and juce_audio_formats' unity sources find the rest of
    # their modules where they are installed (a source's properties belong to the folder of the target that builds it).
    set_source_files_properties(${WENDLOFT_JUCE_GRAPHICS_COPY}
        PROPERTIES INCLUDE_DIRECTORIES ${JUCE_MODULES_DIR}/juce_graphics)
    set_source_files_properties(${WENDLOFT_JUCE_AUDIO_FORMATS_COPY}
        PROPERTIES INCLUDE_DIRECTORIES ${JUCE_MODULES_DIR}/juce_audio_formats)
endfunction()

wendloft_juce_library(wendloft_juce
    juce_core juce_events juce_data_structures
    juce_audio_basics juce_audio_formats juce_audio_devices
    juce_graphics juce_gui_basics juce_gui_extra juce_dsp)
