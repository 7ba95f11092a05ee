# Seconds each of the longest test entries takes alone on two quiet cores (ASan + UBSan build). ctest
# starts the costliest first; its own record of earlier runs replaces these once a build folder has run
# the suite.
set(ORBILUME_TEST_COST_test_Orbilume_Editors_console_app_x11 28)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_x11 29)
set(ORBILUME_TEST_COST_test_Platform_AppKit_x11 27)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_Engine_GL 23)
set(ORBILUME_TEST_COST_fuzz_Collada 22)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_App 21)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_App_Live 16)
set(ORBILUME_TEST_COST_test_Orbilume_Editors_ChannelCaptureGL 11)
set(ORBILUME_TEST_COST_test_Orbilume_CSources_DmxIn_flood 60)
# The operator entries run the whole program under a window manager, one case each; the walks of
# every item and the mix cases are the longest (seconds from a run of the operator entries with four
# jobs on two cores, about half of that alone). Started first, they do not end a run alone.
foreach(wm "" _fluxbox)
  set(ORBILUME_TEST_COST_test_operator_Menus_AddingEachCompositionOfTheFirstGroupRunsWithoutHarm${wm} 170)
  set(ORBILUME_TEST_COST_test_operator_Menus_AddingEachCompositionOfTheOtherGroupsRunsWithoutHarm${wm} 190)
  set(ORBILUME_TEST_COST_test_operator_Menus_EveryOtherItemOfTheFileMenusRunsWithoutHarm${wm} 150)
  set(ORBILUME_TEST_COST_test_operator_Menus_EveryItemOfTheSettingsMenuRunsWithoutHarm${wm} 130)
  set(ORBILUME_TEST_COST_test_operator_Menus_EveryItemOfTheOtherMenusRunsWithoutHarm${wm} 120)
  set(ORBILUME_TEST_COST_test_operator_LedMenus_EveryItemOfTheDimmersOwnMenusRunsWithoutHarm${wm} 100)
endforeach()
set(ORBILUME_TEST_COST_test_operator_ShowMix_LayersAndAMixModeAreTheEnginesRender 350)
set(ORBILUME_TEST_COST_test_operator_ShowMix_ADeletedLayerAndAllFadersAtZeroAreTheEnginesRender 320)
set(ORBILUME_TEST_COST_test_operator_ShowMix_RecalledScenesAreTheEnginesRender 220)
set(ORBILUME_TEST_COST_test_operator_ShowMix_AFaderDragIsTheEnginesRender 210)
set(ORBILUME_TEST_COST_test_operator_PopUpMenus_TheChannelListsPopUpsChooseEveryItem 270)
