# The install tree of the desktop application: `cmake --install build --prefix P`
# gives P/bin/palimo_desk, its two libraries in P/<libdir>/palimo (found through
# an RPATH relative to the program), the assets, the desktop entry, the icon in
# the hicolor theme and the AppStream metainfo.
include(GNUInstallDirs)

# The program names the same identifier as its desktop file name (runner/desktop_identity.h).
set(PALIMO_DESKTOP_ID "org.palimo.receiver")
set(PALIMO_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/palimo")
cmake_path(RELATIVE_PATH PALIMO_PRIVATE_LIBDIR BASE_DIRECTORY "${CMAKE_INSTALL_BINDIR}"
           OUTPUT_VARIABLE palimo_libdir_from_bindir)

# The program finds the engine library through its RPATH; the engine finds
# App beside itself; App finds the engine beside itself.
set_target_properties(palimo_desk PROPERTIES INSTALL_RPATH "$ORIGIN/${palimo_libdir_from_bindir}")
set_target_properties(palimo_engine palimo_app PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS palimo_desk RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS palimo_engine palimo_app LIBRARY DESTINATION "${PALIMO_PRIVATE_LIBDIR}")
install(DIRECTORY assets/branding DESTINATION "${CMAKE_INSTALL_DATADIR}/palimo")

install(FILES assets/desktop/${PALIMO_DESKTOP_ID}.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES assets/desktop/${PALIMO_DESKTOP_ID}.metainfo.xml DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
set(palimo_hicolor "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
install(FILES assets/branding/palimo_app_icon.svg DESTINATION "${palimo_hicolor}/scalable/apps"
        RENAME ${PALIMO_DESKTOP_ID}.svg)
foreach(size 16 24 32 48 64 128 256 512)
    install(FILES assets/desktop/icons/palimo_${size}.png DESTINATION "${palimo_hicolor}/${size}x${size}/apps"
            RENAME ${PALIMO_DESKTOP_ID}.png)
endforeach()
