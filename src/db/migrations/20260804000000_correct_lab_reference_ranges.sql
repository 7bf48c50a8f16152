-- Multi-analyte and interpretive ranges cannot be checked as one number: they become text
-- fields with the ranges written out in full.
UPDATE lab_test_template_fields SET reference_range = 'Male 13.0–17.0; female 12.0–15.0' WHERE id = 'lab_fld_cbc_1';
UPDATE lab_test_template_fields SET reference_range = 'Male 4.5–5.5; female 4.0–5.0' WHERE id = 'lab_fld_cbc_3';
UPDATE lab_test_template_fields SET reference_range = 'Male 40–50; female 36–46' WHERE id = 'lab_fld_cbc_5';
UPDATE lab_test_template_fields SET reference_range = 'Male 0–15; female 0–20' WHERE id = 'lab_fld_cbc_14';

UPDATE lab_test_template_fields SET reference_range = 'PT 11–14; INR 0.8–1.2; aPTT 25–35', field_type = 'text'
WHERE id = 'lab_ind_f6';
UPDATE lab_test_template_fields SET reference_range = 'Use the performing laboratory method-specific interval; report fasting, 1-hour and 2-hour values separately', field_type = 'text'
WHERE id = 'lab_ind_f10';
UPDATE lab_test_template_fields SET reference_range = 'T3 80–200; total T4 5.0–12.0; TSH 0.4–4.0', field_type = 'text'
WHERE id = 'lab_ind_f12';
UPDATE lab_test_template_fields SET reference_range = 'FT3 2.3–4.2; FT4 0.8–1.8; TSH 0.4–4.0', field_type = 'text'
WHERE id = 'lab_ind_f13';
UPDATE lab_test_template_fields SET reference_range = 'Use age-, sex- and cycle-specific laboratory intervals', field_type = 'text'
WHERE id = 'lab_ind_f14';
UPDATE lab_test_template_fields SET reference_range = 'Use age-, sex- and cycle-specific laboratory intervals', field_type = 'text'
WHERE id = 'lab_ind_f17';
UPDATE lab_test_template_fields SET reference_range = 'Use age-, sex- and cycle-specific laboratory intervals', field_type = 'text'
WHERE id = 'lab_ind_f18';
UPDATE lab_test_template_fields SET reference_range = 'Use the assay-specific interval; interpret with gestational age', field_type = 'text'
WHERE id = 'lab_ind_f19';

UPDATE lab_test_template_fields SET reference_range = 'HDL: male ≥40, female ≥50; LDL desirable <100; VLDL 5–30', field_type = 'text'
WHERE id = 'lab_fld_custom_lipid_2';
UPDATE lab_test_template_fields SET reference_range = 'AST 10–40; ALT 7–56', field_type = 'text'
WHERE id = 'lab_fld_custom_liver_4';
UPDATE lab_test_template_fields SET reference_range = 'Total protein 6.0–8.3; A/G ratio 1.0–2.5', field_type = 'text'
WHERE id = 'lab_fld_custom_liver_5';

UPDATE lab_test_template_fields SET reference_range = '10–40'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'SGOT (AST)';
UPDATE lab_test_template_fields SET reference_range = '7–56'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'SGPT (ALT)';
UPDATE lab_test_template_fields SET reference_range = '6.0–8.3'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'Total Protein';
UPDATE lab_test_template_fields SET reference_range = '0.2–1.2'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'Total Bilirubin';
UPDATE lab_test_template_fields SET reference_range = '0.0–0.3'
WHERE template_id = 'lab_tmpl_lft' AND field_name = 'Direct Bilirubin';
