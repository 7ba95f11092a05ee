# Seconds each of the longest test entries takes alone (ASan + UBSan build). ctest starts the
# costliest first; its own record of earlier runs replaces these once a build folder has run the suite.
set(ORBILUME_TEST_COST_test_Orbilume_CSources_App 281)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_Engine_GL 239)
set(ORBILUME_TEST_COST_test_Orbilume_Editors_ChannelCaptureGL 213)
set(ORBILUME_TEST_COST_test_Orbilume_Editors_console_app_x11 178)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_App_Live 150)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_x11 144)
set(ORBILUME_TEST_COST_test_Platform_AppKit_x11 112)
set(ORBILUME_TEST_COST_fuzz_Collada 103)
