# The longest backend tests, with their usual seconds on an eight-core machine. CTest starts the
# costliest tests first, but it learns their costs only from a finished run in the same build
# tree; in a fresh one (CI) it would start them in the order they are listed, the sweep's shards
# last of all, and the tier would wait on them. These figures stand in until it has its own.
# A name that no longer exists is ignored: keep the list to the few that set the tier's time.

# On first use these wait for the shared year of history to be generated (tests/support/
# clinic_db.h): starting them first starts the generation first.
set_tests_properties(InvariantsOfHistory.TheGeneratedYearIsClean PROPERTIES COST 60)
set_tests_properties(ClinicGenerator.OneYearKeepsTheProgramsInvariants PROPERTIES COST 45)
set_tests_properties(ClinicGenerator.GeneratedPatientsAreFoundByTheProgramsSearch PROPERTIES COST 40)
set_tests_properties(QueryPlan.BenchmarkCommandsReachGrowingTablesThroughIndexes PROPERTIES COST 40)
set_tests_properties(QueryPlan.TheReportFeedsReadThroughIndexes PROPERTIES COST 35)
set_tests_properties(QueryPlan.TheSyncHostsChangeWindowsReadThroughIndexes PROPERTIES COST 35)
set_tests_properties(AuditSearch.SavesWhileAnUpgradedFileIsIndexedAreNeverRefused PROPERTIES COST 35)
set_tests_properties(AuditSearch.SavesWhileAnUpgradedFileWithLongEventsIsIndexedAreNeverRefused
                     PROPERTIES COST 100)

set_tests_properties(CrashSweep.KilledAtRandomMomentsLosesNothingAnsweredAndLeavesNoHalfWrite
                     PROPERTIES COST 35)
set_tests_properties(LanSyncPull.AnEndlessAnswerFailsThePullAtItsTimeLimitAndChangesNothing
                     PROPERTIES COST 21)
foreach(shard RANGE 7)
  set_tests_properties(
    "HostileInputSweep.EveryCommandRefusesBrokenArgumentsWithASentenceAndKeepsTheBooksWhole/${shard}"
    PROPERTIES COST 15)
endforeach()
set_tests_properties(CrashSweep.AnImportKilledHalfwayLeavesAllOfItOrNone PROPERTIES COST 13)
set_tests_properties(TextLimits.EveryTypedTextRefusesAControlCharacterAndKeepsTabsAndTheLinesItHolds
                     PROPERTIES COST 13)
