-- Put back any built-in study that is missing; a study that is present keeps its row as it is,
-- an edited price included.
INSERT OR IGNORE INTO xray_test_templates (id, name, category, is_builtin, default_price)
VALUES
    ('xray_tmpl_chest_pa', 'Chest PA View', 'Chest', 1, 300),
    ('xray_tmpl_chest_lat', 'Chest Lateral View', 'Chest', 1, 300),
    ('xray_tmpl_abdomen', 'Abdomen Erect', 'Abdomen', 1, 350),
    ('xray_tmpl_kub', 'KUB', 'Abdomen', 1, 350),
    ('xray_tmpl_cspine', 'Cervical Spine', 'Spine', 1, 400),
    ('xray_tmpl_lspine', 'Lumbosacral Spine', 'Spine', 1, 400),
    ('xray_tmpl_skull', 'Skull AP/Lateral', 'Skull', 1, 400),
    ('xray_tmpl_pelvis', 'Pelvis AP', 'Pelvis', 1, 400),
    ('xray_tmpl_shoulder', 'Shoulder', 'Extremities', 1, 300),
    ('xray_tmpl_elbow', 'Elbow', 'Extremities', 1, 250),
    ('xray_tmpl_wrist', 'Wrist', 'Extremities', 1, 250),
    ('xray_tmpl_hand', 'Hand', 'Extremities', 1, 250),
    ('xray_tmpl_knee', 'Knee', 'Extremities', 1, 300),
    ('xray_tmpl_ankle', 'Ankle', 'Extremities', 1, 250),
    ('xray_tmpl_foot', 'Foot', 'Extremities', 1, 250);

INSERT OR IGNORE INTO usg_test_templates (id, name, category, is_builtin, default_price)
VALUES
    ('usg_tmpl_abdomen', 'USG Whole Abdomen', 'Abdomen', 1, 500),
    ('usg_tmpl_kub', 'USG KUB', 'Abdomen', 1, 450),
    ('usg_tmpl_pelvis', 'USG Pelvis', 'Pelvis', 1, 450),
    ('usg_tmpl_obstetric', 'USG Obstetric (Pregnancy)', 'Obstetric', 1, 600),
    ('usg_tmpl_obstetric_l2', 'USG Obstetric Level II', 'Obstetric', 1, 900),
    ('usg_tmpl_thyroid', 'USG Thyroid', 'Neck', 1, 500),
    ('usg_tmpl_neck', 'USG Neck', 'Neck', 1, 500),
    ('usg_tmpl_breast', 'USG Breast', 'Breast', 1, 600),
    ('usg_tmpl_scrotum', 'USG Scrotum', 'Genitourinary', 1, 500),
    ('usg_tmpl_renal', 'USG Renal (Bilateral)', 'Abdomen', 1, 500);
