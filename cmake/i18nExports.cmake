# i18n_exports(TARGET NAMES... [SYMBOLS...]): a shared library exports the
# symbols of its own names and nothing else. Hidden visibility already keeps
# what carries no export macro inside; the linker version script written
# here also keeps local the copies of std:: (and other libraries') templates
# and inline functions that the objects instantiate with default visibility.
# NAMES are the first words of the library's classes, namespaces and free
# functions (QZ matches QZCharset and QZCharset::Create); SYMBOLS are further
# (mangled) glob patterns, such as plain global variables.
function(i18n_exports target)
  cmake_parse_arguments(E "" "" "NAMES;SYMBOLS" ${ARGN})
  set(patterns ${E_SYMBOLS})
  foreach(name ${E_NAMES})
    # The mangled name's first component: members (_ZN, _ZNK), type data of
    # a class (_ZTI/_ZTS/_ZTV) or of a nested one (..N), free functions (_Z);
    # its length prefix has one or two digits.
    foreach(length "[0-9]" "[0-9][0-9]")
      foreach(form _ZN _ZNK _ZT[ISV] _ZT[ISV]N _Z)
        list(APPEND patterns "${form}${length}${name}*")
      endforeach()
    endforeach()
  endforeach()
  list(JOIN patterns ";\n    " body)
  set(map ${PROJECT_BINARY_DIR}/exports/${target}.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    ${body};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
