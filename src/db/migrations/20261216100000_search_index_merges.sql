-- A full-text index merges its segments inside the write that adds one too many, so an ordinary
-- save (each writes audit events, and a patient or product its search rows) waited for a merge
-- now and then: one in 64 for some 80 ms on a year's trail, larger merges more rarely. The
-- indexes no longer merge on their own; the program merges them a short step at a time beside
-- its work after commits (db::Pool). Should that upkeep not run, SQLite still merges a level
-- that reaches its crisis size, so no index grows without bound.
INSERT INTO patient_search (patient_search, rank) VALUES ('automerge', 0);
INSERT INTO product_search (product_search, rank) VALUES ('automerge', 0);
INSERT INTO audit_search (audit_search, rank) VALUES ('automerge', 0);
INSERT INTO report_mirror_audit_search (report_mirror_audit_search, rank) VALUES ('automerge', 0);
