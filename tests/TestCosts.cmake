# Seconds each test entry takes (tests/test-costs.txt: ctest's own record of the developer's runs of
# the ci preset, mostly twelve jobs on eight cores, some eight on two). ctest starts the costliest
# first, so long entries do not end a run alone and the x11 and GL entries (two jobs each) run beside
# the operator entries, which mostly wait; a build folder's own record replaces these once it has run
# the suite. Without a cost for every entry a new clone ran the rest in the order declared: the x11
# and GL entries last, four at a time, and the operator entries in blocks of eight that kept 1.4 of
# two cores busy (tests 646 s on two cores with eight jobs, against 552 s with the record). An entry
# missing here starts after those listed. To refresh it from a build folder that ran the suite:
#   awk 'NF == 3 && $2 > 0 { printf "%s %.1f\n", $1, $3 }' \
#     build/ci/Testing/Temporary/CTestCostData.txt | sort > tests/test-costs.txt
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/test-costs.txt _orbilume_test_costs REGEX "^[A-Za-z0-9_]+ [0-9.]+$")
foreach(row ${_orbilume_test_costs})
  string(REPLACE " " ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 seconds)
  set(ORBILUME_TEST_COST_${name} ${seconds})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test-costs.txt)
