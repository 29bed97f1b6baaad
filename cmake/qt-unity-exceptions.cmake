# Read by the configuration of Qt for Windows (CMAKE_PROJECT_QtBase_INCLUDE), which compiles Qt as
# a unity build: several sources of a target in one compiler run. Once every directory has been
# read, what does not survive the merge leaves it:
# - Qt's bundled C libraries, whose file-local names clash when merged (they are small);
# - the sources of Qt that define a file-local name another source defines too, or that a
#   macro of the source before them breaks. Each compiles alone, as in an ordinary build.
function(vantorelle_qt_unity_exceptions)
  foreach(target IN ITEMS BundledZLIB BundledPcre2 BundledFreetype BundledLibpng BundledHarfbuzz
                          BundledLibjpeg BundledMd4c)
    if(TARGET ${target})
      set_property(TARGET ${target} PROPERTY UNITY_BUILD OFF)
    endif()
  endforeach()
  set(alone
      # These emit the functions an older Qt exported only when they are compiled alone.
      Core:corelib/compat/removed_api.cpp
      Widgets:widgets/compat/removed_api.cpp
      # These take back Qt's logging macros (or a system header's) for the sources after them.
      Core:corelib/global/qglobal.cpp
      Core:corelib/global/qlogging.cpp
      Core:corelib/global/qsimd.cpp
      Core:corelib/io/qdebug.cpp
      Widgets:widgets/dialogs/qfiledialog.cpp
      # Names of their own that a source of the same library defines too, or macros of the source
      # before them.
      Core:corelib/global/qrandom.cpp
      Core:corelib/io/qbuffer.cpp
      Core:corelib/io/qurlquery.cpp
      Core:corelib/io/qurlrecode.cpp
      Core:corelib/kernel/qmetaobjectbuilder.cpp
      Core:corelib/serialization/qcborstreamwriter.cpp
      Core:corelib/text/qstring.cpp
      Core:corelib/text/qunicodetools.cpp
      Core:corelib/time/qjalalicalendar.cpp
      # Each holds a plugin loader of the same name.
      Gui:gui/accessible/qaccessible.cpp
      Gui:gui/accessible/qplatformaccessibility.cpp
      Gui:gui/image/qicon.cpp
      Gui:gui/image/qimagereaderwriterhelpers.cpp
      Gui:gui/kernel/qgenericpluginfactory.cpp
      Gui:gui/kernel/qplatforminputcontextfactory.cpp
      Gui:gui/kernel/qplatformintegrationfactory.cpp
      Gui:gui/kernel/qplatformthemefactory.cpp
      Widgets:widgets/styles/qstylefactory.cpp
      Gui:gui/image/qpixmapcache.cpp
      Gui:gui/kernel/qwindowsysteminterface.cpp
      Gui:gui/rhi/qrhid3d11.cpp
      Gui:gui/rhi/qrhigles2.cpp
      Gui:gui/text/windows/qwindowsfontdatabasebase.cpp
      Gui:gui/text/windows/qwindowsfontengine.cpp
      Gui:gui/util/qktxhandler.cpp
      Gui:gui/util/qpkmhandler.cpp
      Test:testlib/qplaintestlogger.cpp
      Test:testlib/qteamcitylogger.cpp
      Widgets:widgets/accessible/qaccessiblewidgets.cpp
      Widgets:widgets/accessible/simplewidgets.cpp
      QWindowsIntegrationPlugin:plugins/platforms/windows/qwindowspointerhandler.cpp
      QWindowsVistaStylePlugin:plugins/styles/windowsvista/qwindowsxpstyle.cpp)
  foreach(entry IN LISTS alone)
    string(REPLACE ":" ";" pair "${entry}")
    list(GET pair 0 target)
    list(GET pair 1 source)
    if(TARGET ${target})
      set_source_files_properties("${CMAKE_SOURCE_DIR}/src/${source}" TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL vantorelle_qt_unity_exceptions)
