-- Products that the drug-reference list classifies as narcotics, either through their link or
-- by the same name and manufacturer, join the narcotics register.
UPDATE products
SET is_narcotic = 1,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE archived_at IS NULL
  AND is_narcotic <> 1
  AND EXISTS (
      SELECT 1
      FROM drug_reference_products AS ref
      WHERE lower(trim(ref.classification_name)) = 'narcotics'
        AND (ref.reference_id = products.reference_product_id
             OR (lower(trim(ref.product_name)) = lower(trim(products.name))
                 AND lower(trim(COALESCE(ref.manufacturer_name, '')))
                     = lower(trim(COALESCE(products.manufacturer_name, ''))))));
