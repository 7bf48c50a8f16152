-- The free-text search of the audit trails. A search compares the record id, reason, actor and
-- after-image of every event by substring, which no ordinary index serves: after ten years a
-- word that few events hold was sought through millions. A trigram full-text index of those
-- four texts finds the candidate events; the search still applies its LIKE to each of them, so
-- the index only has to find a superset of the matches.
--
-- The index holds no copy of the texts (content=''): the events themselves keep them, and a
-- removed event is taken out of it with its own texts. Each row also carries a three-letter key
-- of the event's module, so that a module's page asks the index for that module's events only.
-- The triggers are on the trail tables themselves, so every writer keeps the index (each audit
-- trigger, the report pull, a restore's own rows) without knowing of it.

CREATE VIRTUAL TABLE audit_search USING fts5 (
    module_key, record_text, reason_text, actor_text, after_text,
    content = '', tokenize = 'trigram'
);

-- The key of the local trail's index is the event's seq, so the index hands its matches in the
-- trail's own order, newest first.
CREATE TRIGGER audit_search_insert
AFTER INSERT ON audit_events
FOR EACH ROW
BEGIN
    INSERT INTO audit_search (rowid, module_key, record_text, reason_text, actor_text, after_text)
    VALUES (
        NEW.seq,
        CASE NEW.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        NEW.record_id, NEW.reason, NEW.actor, NEW.after_json
    );
END;

CREATE TRIGGER audit_search_delete
AFTER DELETE ON audit_events
FOR EACH ROW
BEGIN
    INSERT INTO audit_search (audit_search, rowid, module_key, record_text, reason_text,
                              actor_text, after_text)
    VALUES (
        'delete', OLD.seq,
        CASE OLD.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    );
END;

-- The trail is only appended to; an event written again all the same is indexed again.
CREATE TRIGGER audit_search_update
AFTER UPDATE ON audit_events
FOR EACH ROW
BEGIN
    INSERT INTO audit_search (audit_search, rowid, module_key, record_text, reason_text,
                              actor_text, after_text)
    VALUES (
        'delete', OLD.seq,
        CASE OLD.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    );
    INSERT INTO audit_search (rowid, module_key, record_text, reason_text, actor_text, after_text)
    VALUES (
        NEW.seq,
        CASE NEW.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        NEW.record_id, NEW.reason, NEW.actor, NEW.after_json
    );
END;

INSERT INTO audit_search (rowid, module_key, record_text, reason_text, actor_text, after_text)
SELECT seq,
       CASE source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
           WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
       record_id, reason, actor, after_json
FROM audit_events ORDER BY seq;

-- The mirrored trails: their events are keyed by a text id, and their row numbers may change
-- when the file is vacuumed (a backup), so the index keys them through a table of its own, in
-- the order they arrive.
CREATE TABLE report_mirror_audit_search_keys (
    search_key INTEGER PRIMARY KEY,
    event_id TEXT NOT NULL UNIQUE
);

CREATE VIRTUAL TABLE report_mirror_audit_search USING fts5 (
    module_key, record_text, reason_text, actor_text, after_text,
    content = '', tokenize = 'trigram'
);

CREATE TRIGGER report_mirror_audit_search_insert
AFTER INSERT ON report_mirror_audit_events
FOR EACH ROW
BEGIN
    INSERT INTO report_mirror_audit_search_keys (event_id) VALUES (NEW.id);
    INSERT INTO report_mirror_audit_search (rowid, module_key, record_text, reason_text,
                                            actor_text, after_text)
    VALUES (
        (SELECT search_key FROM report_mirror_audit_search_keys WHERE event_id = NEW.id),
        CASE NEW.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        NEW.record_id, NEW.reason, NEW.actor, NEW.after_json
    );
END;

CREATE TRIGGER report_mirror_audit_search_delete
AFTER DELETE ON report_mirror_audit_events
FOR EACH ROW
BEGIN
    INSERT INTO report_mirror_audit_search (report_mirror_audit_search, rowid, module_key,
                                            record_text, reason_text, actor_text, after_text)
    VALUES (
        'delete',
        (SELECT search_key FROM report_mirror_audit_search_keys WHERE event_id = OLD.id),
        CASE OLD.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    );
    DELETE FROM report_mirror_audit_search_keys WHERE event_id = OLD.id;
END;

CREATE TRIGGER report_mirror_audit_search_update
AFTER UPDATE ON report_mirror_audit_events
FOR EACH ROW
BEGIN
    INSERT INTO report_mirror_audit_search (report_mirror_audit_search, rowid, module_key,
                                            record_text, reason_text, actor_text, after_text)
    VALUES (
        'delete',
        (SELECT search_key FROM report_mirror_audit_search_keys WHERE event_id = OLD.id),
        CASE OLD.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        OLD.record_id, OLD.reason, OLD.actor, OLD.after_json
    );
    UPDATE report_mirror_audit_search_keys SET event_id = NEW.id WHERE event_id = OLD.id;
    INSERT INTO report_mirror_audit_search (rowid, module_key, record_text, reason_text,
                                            actor_text, after_text)
    VALUES (
        (SELECT search_key FROM report_mirror_audit_search_keys WHERE event_id = NEW.id),
        CASE NEW.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
            WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
        NEW.record_id, NEW.reason, NEW.actor, NEW.after_json
    );
END;

INSERT INTO report_mirror_audit_search_keys (event_id)
SELECT id FROM report_mirror_audit_events ORDER BY rowid;
INSERT INTO report_mirror_audit_search (rowid, module_key, record_text, reason_text, actor_text,
                                        after_text)
SELECT k.search_key,
       CASE a.source_module WHEN 'reception' THEN 'rcp' WHEN 'pharmacy' THEN 'phm'
           WHEN 'lab' THEN 'lab' WHEN 'unattributed' THEN 'una' ELSE 'oth' END,
       a.record_id, a.reason, a.actor, a.after_json
FROM report_mirror_audit_search_keys k JOIN report_mirror_audit_events a ON a.id = k.event_id
ORDER BY k.search_key;
