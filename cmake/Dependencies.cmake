# System libraries Wendloft and its JUCE build link against (Debian packages).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(JUCE 7.0.5 CONFIG REQUIRED)

pkg_check_modules(WL_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)
pkg_check_modules(WL_GUI REQUIRED IMPORTED_TARGET freetype2 fontconfig x11 xext xinerama xrandr xcursor alsa libcurl)
pkg_check_modules(WL_MEDIA REQUIRED IMPORTED_TARGET
    libavformat libavcodec libavutil libswresample sndfile opusfile rubberband libpulse)
find_library(WL_MP3LAME mp3lame REQUIRED)
# Desktop services: D-Bus through sd-bus (logind, media players) and X11 idle time.
pkg_check_modules(WL_DESKTOP REQUIRED IMPORTED_TARGET libsystemd xscrnsaver x11)
