# How long the longer tests take, in seconds of one core under AddressSanitizer (the slowest
# pass), as ctest COST properties: ctest starts the costliest tests first, so a long suite
# does not start last and run alone while the other cores idle. ctest keeps its own figures
# in a build folder once it has run there (Testing/Temporary/CTestCostData.txt) and prefers
# them; these matter for a fresh folder, as in CI. Only the order counts, not the figures:
# refresh them from a sanitized build's CTestCostData.txt when a suite grows a lot. Keys are
# ctest names, either a suite ("Suite.*") or one test of a suite run a process per test.
set(VANTREL_TEST_COSTS
    "SampleTreeRun.ThePlayThroughTakesAmmoKillsIsKilledComesBackAndPlaysBothRowsBackToTheMainMenu=120"
    "SampleTreeRun.SeededRandomPlayNeverSticksOnABlackOrFrozenPicture=60"
    "SampleTreeRun.TheGuardsBulletsTakePlayer1sHealthStepByStepWithAFlashAndHarderAtHard=40"
    "SampleTreeRun.TheYardsGateCompletesItsObjectiveAndTheStoresExitEndsTheLevel=70"
    "SampleTreeRun.AShotAtTheYardsHangingSignTwistsItOnItsJoint=50"
    "SampleTreeRun.ASavedGameLoadedFromTheMainMenuKeepsItsPistolAndFires=20"
    "SampleTreeRun.Player1KicksTheShutHallDoorOpenAndWalksThroughItToTheYardsGun=67"
    "SampleTreeRun.Player1WalksRunsAndCrouchesAndAWallStopsHim=57"
    "SampleTreeRun.AGrenadeThrownAtTheGuardsKillsThemAndPushesACorpseAndTheCrates=56"
    "SampleTreeRun.OneClickFiresTheHeldPistolOnceAndCompletesTheFiresObjective=37"
    "SampleTreeRun.TheMouseAtAbsoluteWindowPlacesStartsTheLevelAndAnswersTheQuitQuestion=35"
    "SampleTreeRun.ThePistolFiredAtTheWallLeavesItsHoleAndTheImpactInTheLog=31"
    "SampleTreeRun.TheKeysAloneTakeAPlayerThroughTheFrontEndAndTheLevelAndOutAndEveryPageReads=30"
    "SampleTreeRun.LeavingTheLevelFromThePausePageReturnsToTheMainMenu=29"
    "SampleTreeRun.RestartOrQuitFromThePausePageInTheDeathViewBringsBackALevelThatStaysInSight=45"
    "SampleTreeRun.RestartFromThePausePageDuringSlowMotionBringsBackALevelAtTheFrameStep=20"
    "SampleTreeRun.ThePausePagesOptionsAndTheirPagesLeadBackToThePausePageAndTheGame=15"
    "SampleTreeRun.TwoRunsOfTheSameInputRecordTheSameSound=25"
    "SampleTreeRun.ThePlayerTakesCoverAtTheSampleWallShufflesToItsEndAndLeansOut=24"
    "SampleTreeRun.AHeadlessRunOfTheSampleLevelWritesItsScreenshotAndReport=23"
    "SampleTreeRun.TheSettledCratesTheCarAndTheClosedDoorAreDrawnWhereTheyStand=22"
    "SampleTreeRun.WalkingIntoTheHallsTriggerOpensTheDoorStartsTheCutsceneAndPlaysTheTimersSpeech=21"
    "ShaderBuild.*=21"
    "SampleTreeRun.ThePistolShootsAGuardDeadAndTheCrosshairShowsOnceRaised=19"
    "SampleTreeRun.AHeadShotKillsTheGuardAFootShotHurtsAndTheKillLetsSpaceStartSlowMotion=14"
    "SampleTreeRun.SlowMotionEndsAfterItsSecondsAndARestartInItsMiddleEndsIt=40"
    "SampleTreeRun.APadOrTheSampleControlsKeysWalkThePlayerAndTheViewFollows=18"
    "SampleTreeRun.ThePistolsMuzzleFlashShowsAtThePlayersHandInTheFrameOfTheShot=17"
    "SampleTreeRun.ThePausePagePlaysItsLoopUntilTheGameResumes=16"
    "LevelLoad.*=15"
    "SampleTreeRun.TheFrontEndTourReachesTheLevelThroughTheMenus=15"
    "SampleTreeRun.TheRecordingHoldsTheCratesImpactsWhileTheyFallAndSilenceOnceTheyRest=14"
    "SampleTreeRun.ABankCutShortOrAnAudioIniWithoutValuesIsNamedAndTheRunGoesOnSilently=13"
    "GameStart.*=13"
    "ToolCommandLine.*=12"
    "ThreadTest.*=12"
    "SampleTreeRun.TheMainMenusQuitQuestionEndsTheRun=12"
    "SampleTreeRun.TheHudShowsThePlayersHealthAndAmmunition=12"
    "SampleTreeRun.TheSamplePagesShowOverTheFrontEndAndTheLevel=12"
    "SampleTreeRun.ThePauseKeyOfTheSampleControlsPausesAndResumesTheGame=11"
    "SampleTreeRun.TheSkyShowsAboveTheFarWalls=11"
    "D3D9PixelTests.At2Threads=10"
    "SampleTreeRun.TheIntroCutsceneCutsToItsCameraFadesInAndTypesItsTitle=10"
    "SampleTreeRun.TheProfileAndOptionsPagesOpenFromTheFrontEnd=10"
    "SampleTreeRun.TheGuardsSeePlayer1AndChangeState=9"
    "SampleTreeRun.TheScreenshotKeyWritesTheFrameAsABitmapInTheUsersFolder=9"
    "SimLevelFixture.*=9"
    "SampleTreeRun.TheInGameProfilePageAsksBeforeOverwritingASavedSlot=9"
    "SolverReplay.*=8"
    "SampleTreeRun.ThePatrollerAndTheSentryLogTheirStatesAndModes=8"
    "SampleTreeRun.ThePatrollerIsSeenAtTwoPlacesOfItsBeat=8"
    "SampleTreeRun.ADataFolderOrOutputThatCannotBeUsedIsNamedAndFailsTheRun=8"
    "Scenes.*=8"
    "SampleTreeRun.Player1IdlesAtTheFirstSectionsStartSeenFromBehind=8"
    "D3D9PixelTests.At8Threads=7"
    "MemoryPool.*=7"
    "SegmentDistance.*=7"
    "D3D9PixelTests.At1Threads=7"
    "D3D9PixelTests.At3Threads=7"
    "SampleTreeRun.OpeningTheDoorInAHeadlessRunRecordsTheDoorSound=7"
    "GameRun.*=6"
    "SampleTreeRun.TheInGameProfilePageSavesTheGameIntoTheUsersFolder=6"
    "ToolInput.*=6"
    "SampleTreeRun.TheStartTriggerFiresInTheFirstFrameAndTheTimerTwoSecondsLater=6"
    "SampleTreeRun.ALevelWithItsCollisionFileCutShortEndsEveryRunWithOneAbort=6"
    "CharacterRoom.*=5"
    "CellsSetup.*=5"
    "SoundEntities.*=5"
    "InstallRun.TheInstalledGameRunsTheSampleLevelFromItsOwnTree=5"
    "CapsuleCollider.*=5")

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
