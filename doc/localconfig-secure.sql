-- localconfig-secure.sql: keeps each operator to their own settings in a
-- PostgreSQL database that the workstations of a site share.
--
-- Where every operator's workstation connects as a database role of the
-- operator's own name (the name it runs `localconfig --user` as, the user
-- name the client logs in with), this script turns on row-level security on
-- every table that holds rows of one user: the current documents
-- (local_config), their history (local_config_revision) and the marks of
-- merged revisions (local_config_merge). Each gets one policy, so that a role
-- reads, stores, keeps the history of and prunes only the rows whose user
-- (key_first) is that role's name.
--
-- Not bound: the tables' owner, the site administrator's role that created
-- them (PostgreSQL lets a table's owner past its row-level security, since
-- FORCE ROW LEVEL SECURITY is not set), a superuser, and a role made with
-- BYPASSRLS. The site's own settings (the field scopes, the number of
-- revisions kept, the schema version) are read by every role alike.
--
-- Run it as the tables' owner, either through the tool, which runs this very
-- text and says what it did:
--
--   localconfig --db 'postgresql://localconfig_admin@db.site.example/localconfig' admin secure
--
-- or with psql:
--
--   psql -v ON_ERROR_STOP=1 -f localconfig-secure.sql 'postgresql://localconfig_admin@db.site.example/localconfig'
--
-- It is one transaction: on any error nothing of it stays. Run again, it
-- leaves the same: row-level security stays on, and each policy is made
-- anew with the same terms.
BEGIN;

ALTER TABLE local_config ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS local_config_own_rows ON local_config;
CREATE POLICY local_config_own_rows ON local_config
  USING (key_first = current_user::text) WITH CHECK (key_first = current_user::text);

ALTER TABLE local_config_revision ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS local_config_revision_own_rows ON local_config_revision;
CREATE POLICY local_config_revision_own_rows ON local_config_revision
  USING (key_first = current_user::text) WITH CHECK (key_first = current_user::text);

ALTER TABLE local_config_merge ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS local_config_merge_own_rows ON local_config_merge;
CREATE POLICY local_config_merge_own_rows ON local_config_merge
  USING (key_first = current_user::text) WITH CHECK (key_first = current_user::text);

COMMIT;
