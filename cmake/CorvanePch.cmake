# Precompiled headers: the heavy Qt and standard headers are parsed once per build into one of two shared
# headers, and every target that links the matching libraries reuses it.
#  - widgets: Qt Core/Gui/Widgets/Network, QCoro, nlohmann json (a plain system header) and the standard
#    library (the app, the host, the platform services, the screen and model tests, the doubles).
#  - core: Qt Core/Network, QCoro and the standard library (the SIP library and its Qt-only tests).
# gcc uses a shared header only where the macros it was built with match the user's: every target gets
# -pthread (GStreamer's flags add _REENTRANT to only some), QtTest stays out of the header (its per-target
# QT_TESTCASE_BUILDDIR would reject it), and a target with flags of its own (sanitizers, QT_NO_KEYWORDS) sets
# CORVANE_NO_PCH or is skipped. The headers are named in angle brackets, so the generated file holds no
# absolute path and the compiler cache hits from a fresh clone.
option(CORVANE_PCH "Precompile the heavy Qt and standard headers" ON)

set(CORVANE_PCH_STD <algorithm> <chrono> <functional> <map> <memory> <optional> <string> <utility> <vector>)
set(CORVANE_PCH_CORE <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QDebug> <QtCore/QDir> <QtCore/QFile>
    <QtCore/QHash> <QtCore/QList> <QtCore/QObject> <QtCore/QPointer> <QtCore/QRegularExpression>
    <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer> <QtCore/QUrl> <QtCore/QVariant>
    <QtNetwork/QNetworkAccessManager> <QtNetwork/QNetworkReply> <qcoro/qcorotask.h>)
set(CORVANE_PCH_WIDGETS <QtGui/QImage> <QtGui/QPainter> <QtWidgets/QApplication> <QtWidgets/QBoxLayout>
    <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QPushButton> <QtWidgets/QScrollArea>
    <QtWidgets/QToolButton> <QtWidgets/QWidget> <nlohmann/json.hpp>)

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The compiler cache can only reuse clang's precompiled headers without their time stamp.
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()
add_compile_options(-pthread)
add_link_options(-pthread)

function(corvane_pch_base name)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  set(stub ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Holds the shared precompiled header only.\n")
  endif()
  add_library(${name} OBJECT ${stub})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  list(TRANSFORM P_HEADERS PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM P_HEADERS APPEND ">")
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

# Whether target links (through our own targets) the library lib.
function(corvane_links target lib out)
  set(seen "")
  set(todo ${target})
  set(found FALSE)
  while(todo AND NOT found)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    get_target_property(type ${t} TYPE)
    set(deps "")
    if(NOT imported)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(deps ${t} LINK_LIBRARIES)
      endif()
      get_target_property(ideps ${t} INTERFACE_LINK_LIBRARIES)
      list(APPEND deps ${ideps})
    endif()
    foreach(d ${deps})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
      if(d STREQUAL lib)
        set(found TRUE)
      elseif(NOT d MATCHES "^\\$<" AND NOT d MATCHES "-NOTFOUND$")
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Gives target the shared header its libraries allow, if any.
function(corvane_use_pch target)
  if(NOT CORVANE_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  get_target_property(skip ${target} CORVANE_NO_PCH)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(imported OR skip OR own OR reuse OR target MATCHES "^corvane_pch_"
     OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(defs ${target} COMPILE_DEFINITIONS)
  get_target_property(opts ${target} COMPILE_OPTIONS)
  if("${defs}" MATCHES "QT_NO_KEYWORDS" OR "${opts}" MATCHES "-fsanitize")
    return()
  endif()
  set(widgets TRUE)
  foreach(lib Qt6::Widgets Qt6::Network QCoro6::Core)
    corvane_links(${target} ${lib} has)
    if(NOT has)
      set(widgets FALSE)
      break()
    endif()
  endforeach()
  if(widgets)
    set(base corvane_pch_widgets)
  else()
    set(base corvane_pch_core)
    foreach(lib Qt6::Network QCoro6::Core)
      corvane_links(${target} ${lib} has)
      if(NOT has)
        return()
      endif()
    endforeach()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${base})
  # Loading the header costs about a second of mapping ~200 MB, several under a parallel build: a target's
  # moc file is mostly empty (tests include their moc output in the source) and only ever loses by it.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
    if(NOT autogen_dir)
      get_target_property(bin_dir ${target} BINARY_DIR)
      set(autogen_dir ${bin_dir}/${target}_autogen)
    endif()
    set_source_files_properties(${autogen_dir}/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Every target below dir (recursively).
function(corvane_targets_below dir out)
  get_property(result DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    corvane_targets_below(${sub} more)
    list(APPEND result ${more})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level list file, so targets added anywhere later get the header too.
function(corvane_apply_pch)
  if(NOT CORVANE_PCH)
    return()
  endif()
  corvane_pch_base(corvane_pch_core HEADERS ${CORVANE_PCH_STD} ${CORVANE_PCH_CORE}
                   LIBS Qt6::Core Qt6::Network QCoro6::Core)
  corvane_pch_base(corvane_pch_widgets HEADERS ${CORVANE_PCH_STD} ${CORVANE_PCH_CORE} ${CORVANE_PCH_WIDGETS}
                   LIBS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core nlohmann_json::nlohmann_json)
  corvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    corvane_use_pch(${t})
  endforeach()
endfunction()
