-- Reference ranges of the first lab step are rewritten where they are matched by test and
-- parameter name, so that a renumbered parameter still gets its range.
UPDATE lab_test_template_fields SET reference_range = '15–40'
WHERE template_id = 'lab_tmpl_rft' AND field_name = 'Blood Urea';
UPDATE lab_test_template_fields SET reference_range = 'Male 0.74–1.35; female 0.59–1.04'
WHERE template_id = 'lab_tmpl_rft' AND field_name = 'Serum Creatinine';
UPDATE lab_test_template_fields SET reference_range = 'Male 3.4–7.0; female 2.4–6.0'
WHERE template_id = 'lab_tmpl_rft' AND field_name = 'Uric Acid';
UPDATE lab_test_template_fields SET reference_range = '135–145'
WHERE template_id = 'lab_tmpl_rft' AND field_name = 'Sodium (Na+)';
UPDATE lab_test_template_fields SET reference_range = '3.5–5.1'
WHERE template_id = 'lab_tmpl_rft' AND field_name = 'Potassium (K+)';
UPDATE lab_test_template_fields SET reference_range = '98–107'
WHERE template_id = 'lab_tmpl_rft' AND field_name = 'Chloride (Cl-)';
UPDATE lab_test_template_fields SET reference_range = '0.3–1.2'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'Total Bilirubin';
UPDATE lab_test_template_fields SET reference_range = '0.1–0.3'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'Direct Bilirubin';
UPDATE lab_test_template_fields SET reference_range = '5–40'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'SGOT (AST)';
UPDATE lab_test_template_fields SET reference_range = '7–40'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'SGPT (ALT)';
UPDATE lab_test_template_fields SET reference_range = '44–147'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'Alkaline Phosphatase';
UPDATE lab_test_template_fields SET reference_range = '6.4–8.3'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'Total Protein';
UPDATE lab_test_template_fields SET reference_range = 'Non-reactive'
WHERE template_id = 'lab_tmpl_serology' AND field_name = 'HIV I & II';
UPDATE lab_test_template_fields SET reference_range = 'Non-reactive'
WHERE template_id = 'lab_tmpl_serology' AND field_name = 'HBsAg';
UPDATE lab_test_template_fields SET reference_range = 'Non-reactive'
WHERE template_id = 'lab_tmpl_serology' AND field_name = 'HCV';
UPDATE lab_test_template_fields SET reference_range = 'Non-reactive'
WHERE template_id = 'lab_tmpl_serology' AND field_name = 'VDRL';

-- Five more panels, not priced; the next step makes them built-in.
INSERT OR IGNORE INTO lab_test_templates (id, name, category, report_type, is_builtin,
                                        default_price)
VALUES
    ('lab_tmpl_custom_renal', 'Renal Func Tests', 'Biochemistry', 'panel', 0, 0),
    ('lab_tmpl_custom_electrolytes', 'Electrolytes', 'Biochemistry', 'panel', 0, 0),
    ('lab_tmpl_custom_liver', 'Liver Func Test', 'Biochemistry', 'panel', 0, 0),
    ('lab_tmpl_custom_lipid', 'Lipid Profile', 'Biochemistry', 'panel', 0, 0),
    ('lab_tmpl_custom_surgical', 'Surgical Pack', 'Surgical', 'panel', 0, 0);

INSERT OR IGNORE INTO lab_test_template_fields (id, template_id, sort_order, field_name, unit,
                                              reference_range, field_type)
VALUES
    ('lab_fld_custom_renal_1', 'lab_tmpl_custom_renal', 1, 'Blood Urea', 'mg/dL', '15–40', 'numeric'),
    ('lab_fld_custom_renal_2', 'lab_tmpl_custom_renal', 2, 'Creatinine', 'mg/dL', 'Male 0.74–1.35; female 0.59–1.04', 'numeric'),
    ('lab_fld_custom_renal_3', 'lab_tmpl_custom_renal', 3, 'Uric Acid', 'mg/dL', 'Male 3.4–7.0; female 2.4–6.0', 'numeric'),
    ('lab_fld_custom_renal_4', 'lab_tmpl_custom_renal', 4, 'Serum Calcium', 'mg/dL', '8.5–10.5', 'numeric'),
    ('lab_fld_custom_electrolytes_1', 'lab_tmpl_custom_electrolytes', 1, 'Sodium', 'mmol/L', '135–145', 'numeric'),
    ('lab_fld_custom_electrolytes_2', 'lab_tmpl_custom_electrolytes', 2, 'Potassium', 'mmol/L', '3.5–5.1', 'numeric'),
    ('lab_fld_custom_electrolytes_3', 'lab_tmpl_custom_electrolytes', 3, 'Chloride', 'mmol/L', '98–107', 'numeric'),
    ('lab_fld_custom_electrolytes_4', 'lab_tmpl_custom_electrolytes', 4, 'Bicarbonate', 'mmol/L', '22–29', 'numeric'),
    ('lab_fld_custom_liver_1', 'lab_tmpl_custom_liver', 1, 'Total Bilirubin', 'mg/dL', '0.2–1.2', 'numeric'),
    ('lab_fld_custom_liver_2', 'lab_tmpl_custom_liver', 2, 'Direct Bilirubin', 'mg/dL', '0.0–0.3', 'numeric'),
    ('lab_fld_custom_liver_3', 'lab_tmpl_custom_liver', 3, 'Alkaline Phosphatase', 'U/L', '44–147', 'numeric'),
    ('lab_fld_custom_liver_4', 'lab_tmpl_custom_liver', 4, 'SGOT/SGPT', 'U/L', '5–40', 'numeric'),
    ('lab_fld_custom_liver_5', 'lab_tmpl_custom_liver', 5, 'Serum Total Protein A/G', 'g/dL; ratio', '6.0–8.3', 'numeric'),
    ('lab_fld_custom_lipid_1', 'lab_tmpl_custom_lipid', 1, 'Total Cholesterol', 'mg/dL', 'Desirable <200', 'numeric'),
    ('lab_fld_custom_lipid_2', 'lab_tmpl_custom_lipid', 2, 'HDL/LDL/VLDL', 'mg/dL', 'HDL >40; LDL <100; VLDL 5–30', 'numeric'),
    ('lab_fld_custom_lipid_3', 'lab_tmpl_custom_lipid', 3, 'Triglycerides', 'mg/dL', '<150', 'numeric'),
    ('lab_fld_custom_surgical_1', 'lab_tmpl_custom_surgical', 1, 'CBC', NULL, 'See CBC component ranges', 'text'),
    ('lab_fld_custom_surgical_2', 'lab_tmpl_custom_surgical', 2, 'LFT', NULL, 'See LFT component ranges', 'text'),
    ('lab_fld_custom_surgical_3', 'lab_tmpl_custom_surgical', 3, 'Blood Group', NULL, 'A, B, AB or O; Rh positive/negative', 'text'),
    ('lab_fld_custom_surgical_4', 'lab_tmpl_custom_surgical', 4, 'PT (INR)', NULL, 'PT 11–14; INR 0.8–1.2', 'text'),
    ('lab_fld_custom_surgical_5', 'lab_tmpl_custom_surgical', 5, 'APTT', 'sec', '25–35', 'numeric'),
    ('lab_fld_custom_surgical_6', 'lab_tmpl_custom_surgical', 6, 'RBS', 'mg/dL', 'Usually <140', 'numeric'),
    ('lab_fld_custom_surgical_7', 'lab_tmpl_custom_surgical', 7, 'Urine Complete', NULL, 'RBC 0–2; WBC 0–5; protein/glucose/ketones negative', 'text'),
    ('lab_fld_custom_surgical_8', 'lab_tmpl_custom_surgical', 8, 'HIV', NULL, 'Non-reactive', 'text'),
    ('lab_fld_custom_surgical_9', 'lab_tmpl_custom_surgical', 9, 'HBsAg', NULL, 'Non-reactive', 'text'),
    ('lab_fld_custom_surgical_10', 'lab_tmpl_custom_surgical', 10, 'VDRL', NULL, 'Non-reactive', 'text');
