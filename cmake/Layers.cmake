# The source folders form layers: a file may include headers of its own layer
# and of the layers below it, never of a layer above. The check runs on every
# build, so a wrong include fails the build like any other error.
set(QT_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
add_custom_target(check_layers ALL
  COMMAND ${CMAKE_COMMAND} -DSRC_DIR=${CMAKE_SOURCE_DIR}/src -P ${QT_LAYER_CHECK_SCRIPT}
  COMMENT "Checking include layers"
  VERBATIM)
