# Seconds each of the longest test entries takes alone on two quiet cores (ASan + UBSan build). ctest
# starts the costliest first; its own record of earlier runs replaces these once a build folder has run
# the suite.
set(ORBILUME_TEST_COST_test_Orbilume_Editors_console_app_x11 38)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_x11 29)
set(ORBILUME_TEST_COST_test_Platform_AppKit_x11 27)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_Engine_GL 23)
set(ORBILUME_TEST_COST_fuzz_Collada 22)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_App 21)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_App_Live 16)
set(ORBILUME_TEST_COST_test_Orbilume_Editors_ChannelCaptureGL 11)
# The operator entries run the whole program under a window manager; the menu cases walk every item
# (about 350 s each under openbox and fluxbox on two cores). Started first, they do not end a run alone.
set(ORBILUME_TEST_COST_test_operator_Menus 350)
set(ORBILUME_TEST_COST_test_operator_Menus_fluxbox 350)
set(ORBILUME_TEST_COST_test_operator_ShowMix 650)
set(ORBILUME_TEST_COST_test_operator_LedMenus 90)
set(ORBILUME_TEST_COST_test_operator_LedMenus_fluxbox 90)
# The pop-up walk: 630 s under a load average of 60; about 420 alone by the menu entry's ratio.
set(ORBILUME_TEST_COST_test_operator_PopUpMenus 420)
