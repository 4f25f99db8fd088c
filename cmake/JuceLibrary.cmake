# Replaces the one place where `faulty` stands in the text held by `variable` with `mended`;
# a JUCE whose text differs stops the configure, so that no mend is silently left out.
function(wendloft_juce_replace variable faulty mended)
    string(FIND "${${variable}}" "${faulty}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE is not the one this build mends: \"${faulty}\" not found")
    endif()
    string(REPLACE "${faulty}" "${mended}" text "${${variable}}")
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# Has a JUCE module compiled with `text` in place of its file `path` (inside the module): the
# module's unity source is copied into the build folder once, and mended files are written
# beside the copy, where its includes find them before the installed ones. wendloft_juce_library
# gives each copy the installed module's folder for everything else.
function(wendloft_use_mended_juce_file module path text)
    set(installed ${JUCE_MODULES_DIR}/${module})
    set(copy ${CMAKE_BINARY_DIR}/juce_mended/${module})
    # Written beside, then copied only when it differs: a new configure rebuilds nothing.
    file(WRITE ${copy}/${path}.new "${text}")
    configure_file(${copy}/${path}.new ${copy}/${path} COPYONLY)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${installed}/${module}\\.cpp$" "${copy}/${module}.cpp")
    if(NOT "${copy}/${module}.cpp" IN_LIST sources)
        message(FATAL_ERROR "${module} is not built from ${installed}/${module}.cpp")
    endif()
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES ${sources})
    set_property(GLOBAL APPEND PROPERTY WENDLOFT_JUCE_MENDED_COPIES ${copy}/${module}.cpp)
    set_property(GLOBAL APPEND PROPERTY WENDLOFT_JUCE_MENDED_FILES_${module} ${path})
endfunction()

# Writes the unity source `copy` of a mended module: the installed one, headed by the list of
# files mended beside it. A mend added to a module mended before changes the copy, so the build
# folder and the compiler cache compile it again (a file that appears beside the copy and
# shadows an installed one changes none of what either of them compares).
function(wendloft_write_mended_juce_copy copy)
    get_filename_component(module ${copy} NAME_WE)
    get_property(mended GLOBAL PROPERTY WENDLOFT_JUCE_MENDED_FILES_${module})
    file(READ ${JUCE_MODULES_DIR}/${module}/${module}.cpp unity)
    file(WRITE ${copy}.new "// Compiled with these files mended beside it: ${mended}\n${unity}")
    configure_file(${copy}.new ${copy} COPYONLY)
endfunction()

# JUCE 7.0.5's GIF decoder reads two bytes before its buffer when it fetches an image's first
# block of codes. The GIFs it decodes are its own (on Linux: the hand of every external file
# drag, a selection dragged out of the waveform).
function(wendloft_mend_juce_gif_decoder)
    set(path image_formats/juce_GIFLoader.cpp)
    file(READ ${JUCE_MODULES_DIR}/juce_graphics/${path} decoder)
    foreach(index 0 1)
        math(EXPR back "2 - ${index}")
        set(faulty "buffer[${index}] = buffer [lastByteIndex - ${back}];")
        wendloft_juce_replace(decoder "${faulty}" "if (lastByteIndex >= 2) ${faulty}")
    endforeach()
    wendloft_use_mended_juce_file(juce_graphics ${path} "${decoder}")
endfunction()
wendloft_mend_juce_gif_decoder()

# JUCE 7.0.5's String::createStringFromData skips a UTF-8 byte-order mark and then reads the
# byte after its buffer when nothing follows the mark. Texts read from files and the network go
# through it (File::loadFileAsString, InputStream::readEntireStreamAsString, the WAV reader's
# INFO values, Wendloft's colour files, settings file and update answer): the mended function
# gives the empty text for a mark alone.
function(wendloft_mend_juce_text_from_bytes)
    set(path text/juce_String.cpp)
    file(READ ${JUCE_MODULES_DIR}/juce_core/${path} strings)
    wendloft_juce_replace(strings "size -= 3;" "size -= 3; if (size == 0) return {};")
    wendloft_use_mended_juce_file(juce_core ${path} "${strings}")
endfunction()
wendloft_mend_juce_text_from_bytes()

# JUCE 7.0.5's FLAC reader fills with silence whatever its decoder cannot deliver and reports
# success, so a FLAC that is cut off or overwritten reads on as silence for as long as its
# header claims. It scales, lays out and times every frame by the stream's header, so frames
# whose sample size, channel count or rate differ from it came out too quiet or too loud, with
# their channels mixed up, or at the wrong speed. In the mended codec the decoder stops at a
# frame that contradicts the header, as at data it cannot decode, and a read that finds no more
# decodable audio before the claimed length fails: the reader's length becomes where the
# decoded audio ended, also when the read started past there. A read that seeks decodes on until
# it reaches its start: JUCE seeks to a multiple of 512 frames, and a frame may end between
# there and the start. Where libFLAC's seek cannot be trusted (it failed, or the stream was
# spliced from other encodings, whose frame numbers repeat) the stream is decoded from its first
# frame instead. Whole files read exactly as before.
function(wendloft_mend_juce_flac_reader)
    set(path codecs/juce_FlacAudioFormat.cpp)
    file(READ ${JUCE_MODULES_DIR}/juce_audio_formats/${path} reader)
    # Where the reservoir is filled: a seek (made by seekAndDecodeOnTo), or the frame after the
    # reservoir's, followed by decodeOnTo. The write callback checks each frame against the header
    # first. (The members they call are added last: a text replaced here must not be found in
    # them.)
    set(seek "FLAC__stream_decoder_seek_absolute (decoder, (FlacNamespace::FLAC__uint64) bufferedRange.getStart());")
    wendloft_juce_replace(reader "${seek}" "seekAndDecodeOnTo (requestedStart);")
    set(next "FLAC__stream_decoder_process_single (decoder);")
    wendloft_juce_replace(reader "            ${next}" "            ${next} decodeOnTo (requestedStart);")
    set(write "static_cast<FlacReader*> (client_data)->useSamples (buffer, (int) frame->header.blocksize);")
    wendloft_juce_replace(reader "        ${write}" "        // Mended for Wendloft: a frame that contradicts the stream's header stops the decoder, as
        // data it cannot decode does: nothing of it or after it is delivered. While the length of
        // a stream whose header leaves it out is counted, the frame is counted, so that the read
        // that reaches it fails and shortens the length to the audio before it.
        auto* flacReader = static_cast<FlacReader*> (client_data);

        if (! flacReader->agreesWithStreamInfo (frame->header))
        {
            flacReader->framesContradictHeader = true;

            if (flacReader->scanningForLength)
                flacReader->lengthInSamples += (int64) frame->header.blocksize;

            return FlacNamespace::FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        ${write}")

    wendloft_juce_replace(reader
        "    void useSamples (const FlacNamespace::FLAC__int32* const buffer[], int numSamples)"
        "    // Mended for Wendloft: whether a frame has the sample size, channel count and rate of the
    // stream's header, by which every frame is scaled, laid out and timed.
    bool agreesWithStreamInfo (const FlacNamespace::FLAC__FrameHeader& header) const
    {
        return header.bits_per_sample == bitsPerSample
            && header.channels == numChannels
            && (double) header.sample_rate == sampleRate;
    }

    // Mended for Wendloft: the decoder has stopped, at the end of the stream or at data it could
    // not decode or use, and delivers nothing more until it seeks.
    bool decoderHasStopped() const
    {
        switch (FLAC__stream_decoder_get_state (decoder))
        {
            case FlacNamespace::FLAC__STREAM_DECODER_SEARCH_FOR_METADATA:
            case FlacNamespace::FLAC__STREAM_DECODER_READ_METADATA:
            case FlacNamespace::FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC:
            case FlacNamespace::FLAC__STREAM_DECODER_READ_FRAME:
                return false;
            default:
                return true;
        }
    }

    // Mended for Wendloft: a seek delivers from a multiple of 512 frames, and the frame it lands
    // in may end before the asked start (so may a small frame after the reservoir's). Frames are
    // decoded on until the reservoir holds the start or the decoder stops.
    void decodeOnTo (int64 requestedStart)
    {
        while (! bufferedRange.isEmpty() && bufferedRange.getEnd() <= requestedStart && ! decoderHasStopped())
        {
            bufferedRange = emptyRange (bufferedRange.getEnd());
            FLAC__stream_decoder_process_single (decoder);
        }
    }

    // Mended for Wendloft: seeks to the reservoir's start and decodes on to the asked start.
    // libFLAC finds a frame by the numbers of the frames around it, which a stream spliced from
    // other encodings repeats, so that a seek there may fail or land in the wrong part. A seek
    // that fails, and every seek in a stream seen to hold frames that contradict its header,
    // starts from the stream's first frame and decodes every frame up to the asked start.
    void seekAndDecodeOnTo (int64 requestedStart)
    {
        if (framesContradictHeader
            || ! FLAC__stream_decoder_seek_absolute (decoder, (FlacNamespace::FLAC__uint64) bufferedRange.getStart()))
        {
            bufferedRange = emptyRange ((int64) 0);
            FLAC__stream_decoder_flush (decoder);
            FLAC__stream_decoder_seek_absolute (decoder, 0);
        }

        decodeOnTo (requestedStart);
    }

    void useSamples (const FlacNamespace::FLAC__int32* const buffer[], int numSamples)")
    wendloft_juce_replace(reader "    bool ok = false, scanningForLength = false;"
        "    bool ok = false, scanningForLength = false;
    bool framesContradictHeader = false; // mended for Wendloft: a frame was refused")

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
        // and has stopped there: the stream ends (the file is cut off or damaged), or its next
        // frame contradicts the header. The length becomes where the decoded audio ends (the end
        // of the last frame delivered, which a read that starts past it never reached), and the
        // read fails; reads past the new length give silence, as past the end of a whole file.
        // A decoder stopped by a refused frame or a failed seek is flushed, so that it can seek
        // back to the audio before. A read that came short while the decoder goes on fails and
        // leaves the length as it is.
        if (! remainingSamples.isEmpty() && remainingSamples.getStart() < lengthInSamples)
        {
            if (decoderHasStopped())
            {
                lengthInSamples = bufferedRange.getEnd();
                const auto state = FLAC__stream_decoder_get_state (decoder);

                if (state == FlacNamespace::FLAC__STREAM_DECODER_ABORTED
                    || state == FlacNamespace::FLAC__STREAM_DECODER_SEEK_ERROR)
                    FLAC__stream_decoder_flush (decoder);
            }

            return false;
        }

        return true;]])
    wendloft_use_mended_juce_file(juce_audio_formats ${path} "${head}${mended}${rest}")
endfunction()
wendloft_mend_juce_flac_reader()

# JUCE 7.0.5's AIFF reader tests each category name of a "cate" chunk by its first three
# bytes, also when fewer than three are left in the chunk: a file whose chunk ends just after a
# capital letter was read past the chunk's copy. The copy now has zeros after it, so the test
# reads those and finds no name there.
function(wendloft_mend_juce_aiff_categories)
    set(path codecs/juce_AiffAudioFormat.cpp)
    file(READ ${JUCE_MODULES_DIR}/juce_audio_formats/${path} reader)
    wendloft_juce_replace(reader
        "            auto* dataEnd = data + mb.getSize();"
        "            auto* dataEnd = data + mb.getSize();

            // Mended for Wendloft: three zero bytes after the names, so that testing one that
            // starts in the last two bytes reads no further than the block.
            const auto namesSize = mb.getSize();
            mb.setSize (namesSize + 3, true);
            data = static_cast<const char*> (mb.getData());
            dataEnd = data + namesSize;")
    wendloft_use_mended_juce_file(juce_audio_formats ${path} "${reader}")
endfunction()
wendloft_mend_juce_aiff_categories()

# JUCE's own file browser (what a file chooser shows where the desktop has no dialog of its own)
# made a file of the text typed into its folder box as it stood, so a relative path ("h", or
# "songs") was taken against the program's working folder. Its file name box took "~name/..." of
# no such user as a relative path too. Text typed into either box now names a place inside the
# folder shown, unless it is an absolute path or starts from a home folder that exists.
function(wendloft_mend_juce_file_browser)
    set(path filebrowser/juce_FileBrowserComponent.cpp)
    file(READ ${JUCE_MODULES_DIR}/juce_gui_basics/${path} browser)
    wendloft_juce_replace(browser
        "File FileBrowserComponent::getSelectedFile (int index) const noexcept\n"
        "// Text typed into the folder box or the file name box, as a file inside the folder shown
// unless it is an absolute path or starts from a home folder (\"~/\", \"~name/\" of a user
// that exists).
static File fileTypedIn (const File& folderShown, const String& typed)
{
    if (File::isAbsolutePath (typed))
    {
        const File asWritten (typed);

        if (asWritten.getFullPathName().startsWithChar (File::getSeparatorChar()))
            return asWritten;

        return folderShown.getChildFile (\"./\" + typed);
    }

    return folderShown.getChildFile (typed);
}

File FileBrowserComponent::getSelectedFile (int index) const noexcept\n")
    wendloft_juce_replace(browser
        "        return currentRoot.getChildFile (filenameBox.getText());"
        "        return fileTypedIn (currentRoot, filenameBox.getText());")
    wendloft_juce_replace(browser
        "        auto f = currentRoot.getChildFile (filenameBox.getText());"
        "        auto f = fileTypedIn (currentRoot, filenameBox.getText());")
    wendloft_juce_replace(browser
        "            File f (newText);"
        "            auto f = fileTypedIn (currentRoot, newText);")
    wendloft_use_mended_juce_file(juce_gui_basics ${path} "${browser}")
endfunction()
wendloft_mend_juce_file_browser()

# JUCE looked up the window manager's atoms (WM_PROTOCOLS, WM_DELETE_WINDOW, WM_TAKE_FOCUS,
# WM_STATE, WM_CHANGE_STATE) only if they existed already. On a display where no window manager
# has named them yet (or one that starts after the program) each was None: every window set its
# protocols under no name, and every question whether a window is minimised (asked whenever a
# component checks that it is showing) read the property None, an X error each time. Every
# client may name these atoms; JUCE now names them as Xlib's own window manager calls do.
function(wendloft_mend_juce_window_manager_atoms)
    set(path native/x11/juce_linux_XWindowSystem.cpp)
    file(READ ${JUCE_MODULES_DIR}/juce_gui_basics/${path} windowSystem)
    foreach(atom
            "protocols                    = getIfExists (display, \"WM_PROTOCOLS\")"
            "protocolList [TAKE_FOCUS]    = getIfExists (display, \"WM_TAKE_FOCUS\")"
            "protocolList [DELETE_WINDOW] = getIfExists (display, \"WM_DELETE_WINDOW\")"
            "changeState                  = getIfExists (display, \"WM_CHANGE_STATE\")"
            "state                        = getIfExists (display, \"WM_STATE\")")
        string(REPLACE "getIfExists" "getCreating" named "${atom}")
        wendloft_juce_replace(windowSystem "    ${atom}" "    ${named}")
    endforeach()
    wendloft_use_mended_juce_file(juce_gui_basics ${path} "${windowSystem}")
endfunction()
wendloft_mend_juce_window_manager_atoms()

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
    # The mended copies of the modules' unity sources find the rest of their modules where they
    # are installed (a source's properties belong to the folder of the target that builds it).
    get_property(copies GLOBAL PROPERTY WENDLOFT_JUCE_MENDED_COPIES)
    list(REMOVE_DUPLICATES copies)
    foreach(copy ${copies})
        get_filename_component(module ${copy} NAME_WE)
        wendloft_write_mended_juce_copy(${copy})
        set_source_files_properties(${copy} PROPERTIES INCLUDE_DIRECTORIES ${JUCE_MODULES_DIR}/${module})
    endforeach()
endfunction()

wendloft_juce_library(wendloft_juce
    juce_core juce_events juce_data_structures
    juce_audio_basics juce_audio_formats juce_audio_devices
    juce_graphics juce_gui_basics juce_gui_extra juce_dsp)
