# cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DOUT=<folder> -P pack_deb.cmake
# Packs a build's install rules into a fresh folder, so only this run's .deb is there.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB -B ${OUT} --config ${CONFIG} COMMAND_ERROR_IS_FATAL ANY)
