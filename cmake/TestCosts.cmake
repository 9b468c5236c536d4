# How long the longer tests take, in seconds of one core under AddressSanitizer (the slowest
# pass), as ctest COST properties: ctest starts the costliest tests first, so a long suite
# does not start last and run alone while the other cores idle. ctest keeps its own figures
# in a build folder once it has run there (Testing/Temporary/CTestCostData.txt) and prefers
# them; these matter for a fresh folder, as in CI. Only the order counts, not the figures:
# refresh them from a sanitized build's CTestCostData.txt when a suite grows a lot. Keys are
# ctest names, either a suite ("Suite.*") or one test of a suite run a process per test.
set(VANTREL_TEST_COSTS
    "SampleTreeRun.ThePauseKeyOfTheSampleControlsPausesAndResumesTheGame=70"
    "SampleTreeRun.LeavingTheLevelFromThePausePageReturnsToTheMainMenu=70"
    "SampleTreeRun.TheFrontEndTourReachesTheLevelThroughTheMenus=45"
    "SampleTreeRun.ThePausePagePlaysItsLoopUntilTheGameResumes=45"
    "SampleTreeRun.TheMainMenusQuitQuestionEndsTheRun=20"
    "SampleTreeRun.ABankCutShortOrAnAudioIniWithoutValuesIsNamedAndTheRunGoesOnSilently=50"
    "SampleTreeRun.AHeadlessRunOfTheSampleLevelWritesItsScreenshotAndReport=45"
    "SampleTreeRun.TheSettledCratesTheCarAndTheClosedDoorAreDrawnWhereTheyStand=45"
    "SampleTreeRun.TheRecordingHoldsTheCratesImpactsWhileTheyFallAndSilenceOnceTheyRest=40"
    "SampleTreeRun.APadOrTheSampleControlsKeysWalkThePlayerAndTheViewFollows=40"
    "SampleTreeRun.OpeningTheDoorInAHeadlessRunRecordsTheDoorSound=25"
    "SampleTreeRun.TheCallLogShowsTheFrameAndTheGameUpdateInOrder=20"
    "SampleTreeRun.TheStartTriggerFiresInTheFirstFrameAndTheTimerTwoSecondsLater=20"
    "SampleTreeRun.ADataFolderOrOutputThatCannotBeUsedIsNamedAndFailsTheRun=8"
    "SampleTreeRun.ALaterWordWinsOverAnEarlierOne=8"
    "SampleTreeRun.ALevelWithItsCollisionFileCutShortEndsEveryRunWithOneAbort=5"
    "ToolCommandLine.*=48" "ToolInput.*=30" "ShaderBuild.*=29" "ThreadTest.*=28" "GameStart.*=25"
    "D3D9PixelTests.At2Threads=21" "D3D9PixelTests.At8Threads=20" "D3D9PixelTests.At3Threads=20"
    "D3D9PixelTests.At1Threads=16" "FurnitureFilesTool.*=16" "SegmentDistance.*=15"
    "SimLevelFixture.*=15" "MemoryPool.*=14" "LevelLoad.*=13" "SysFrameTest.*=10" "SysInitTest.*=10"
    "AnimDbTool.*=10" "AppInit.*=9" "GameRun.*=9" "FontGridCommand.*=9"
    "InstallRun.TheInstalledGameRunsTheSampleLevelFromItsOwnTree=8" "AniTool.*=8" "SolverReplay.*=7"
    "MovieTest.*=7" "ProjectorTest.*=6" "MemoryStartUp.*=6" "BoxCapsule.*=5" "SpanPathTest.*=5"
    "DebugTest.*=5" "WinMainTest.*=5" "Scenes.*=5")

# Sets the COST of each named test that this project defines with add_test() itself; the
# gtest suites get theirs when ctest lists them (GTestSuitesAddTests.cmake).
function(vantrel_apply_test_costs)
  foreach(entry IN LISTS VANTREL_TEST_COSTS)
    string(REGEX MATCH "^(.*)=([0-9.]+)$" matched "${entry}")
    if(TEST "${CMAKE_MATCH_1}")
      set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES COST ${CMAKE_MATCH_2})
    endif()
  endforeach()
endfunction()
