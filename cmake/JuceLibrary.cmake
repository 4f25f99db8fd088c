# JUCE's modules compiled once into one static library that every Wendloft target links.
add_library(wendloft_juce STATIC)

target_link_libraries(wendloft_juce
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_devices
        juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra juce::juce_dsp
    PUBLIC
        PkgConfig::WL_CODECS PkgConfig::WL_GUI Threads::Threads ${CMAKE_DL_LIBS} rt)

target_compile_definitions(wendloft_juce PUBLIC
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
target_include_directories(wendloft_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:wendloft_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(wendloft_juce INTERFACE
    $<TARGET_PROPERTY:wendloft_juce,COMPILE_DEFINITIONS>)
set_target_properties(wendloft_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
# JUCE's own sources are not ours to warn about.
target_compile_options(wendloft_juce PRIVATE -w)
