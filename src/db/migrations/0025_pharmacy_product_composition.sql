ALTER TABLE products ADD COLUMN composition TEXT;
