// The registry of the 77 system relations that SQL can name: 65 in
// pg_catalog under their bare names and 12 information_schema views under
// their qualified names, each with its fixed OID, kind, namespace and typed
// columns. It is a constant of the engine: the table below is the only copy,
// and each call builds the values it returns, so callers own them.
//
// Lookups test the "pg_" / "information_schema." prefix first, so a name
// that cannot be a system relation costs no scan; otherwise a linear scan in
// registry order finds the first equal name (names are unique).
#include <string_view>

#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

// Each field is a string literal or an integer, so kRelations can be constexpr and needs no
// construction at start-up. The runtime values are made from these rows later: relation_value
// turns a whole row into a list, and columns_of parses the column text.
struct RelationDef {
  // The key that find_def compares, byte for byte and case-sensitively. It has to start with "pg_"
  // or "information_schema.", because may_be_relation turns away any other name before the scan
  // and the entry could then not be found.
  const char* name;
  // The fixed OID, which becomes the second item of the relation's value. The pg_attribute rows of
  // the system relations carry it as their attrelid, so a change here also changes how those
  // columns join back to their relation.
  int64_t oid;
  // One letter, "r" for a table or "v" for a view. It is kept as a string rather than a char
  // because relation_value passes it on as a text value.
  const char* kind;
  // The namespace OID: 11 on the entries with bare names and 13183 on the information_schema ones.
  // It has to agree with the form of the name, since nothing derives one from the other.
  int64_t nsp;
  // "column:type column:type ...", type by OID.
  const char* columns;
};

// The order of entries shows through: f_ca_relations lists them in it, and f_ca_find uses an
// entry's offset here as an index into the built list. The order of columns inside a text matters
// as well, because row builders such as attr_row and pg_index fill their rows by position. Adding,
// removing or moving a column therefore means changing the matching builder too, along with any
// position constant such as attr_col::kIdentity.
constexpr RelationDef kRelations[] = {
    {"pg_namespace", 2615, "r", 11, "oid:26 nspname:19 nspowner:26 nspacl:1009"},
    {"pg_class", 1259, "r", 11, "oid:26 relname:19 relnamespace:26 reltype:26 reloftype:26 relowner:26 relam:26 relfilenode:26 reltablespace:26 relpages:23 reltuples:700 relallvisible:23 reltoastrelid:26 relhasindex:16 relisshared:16 relpersistence:18 relkind:18 relnatts:21 relchecks:21 relhasrules:16 relhastriggers:16 relhassubclass:16 relrowsecurity:16 relforcerowsecurity:16 relispopulated:16 relreplident:18 relispartition:16 relrewrite:26 relfrozenxid:28 relminmxid:28 relacl:1009 reloptions:1009 relpartbound:25"},
    {"pg_attribute", 1249, "r", 11, "attrelid:26 attname:19 atttypid:26 attlen:21 attnum:21 attcacheoff:23 atttypmod:23 attndims:21 attbyval:16 attalign:18 attstorage:18 attcompression:18 attnotnull:16 atthasdef:16 atthasmissing:16 attidentity:18 attgenerated:18 attisdropped:16 attislocal:16 attinhcount:21 attstattarget:21 attcollation:26 attacl:1009 attoptions:1009 attfdwoptions:1009 attmissingval:25"},
    {"pg_type", 1247, "r", 11, "oid:26 typname:19 typnamespace:26 typowner:26 typlen:21 typbyval:16 typtype:18 typcategory:18 typispreferred:16 typisdefined:16 typdelim:18 typrelid:26 typelem:26 typarray:26 typinput:24 typoutput:24 typreceive:24 typsend:24 typalign:18 typstorage:18 typnotnull:16 typbasetype:26 typtypmod:23 typndims:23 typcollation:26 typdefault:25 typacl:1009"},
    {"pg_index", 2610, "r", 11, "indexrelid:26 indrelid:26 indnatts:21 indnkeyatts:21 indisunique:16 indnullsnotdistinct:16 indisprimary:16 indisexclusion:16 indimmediate:16 indisclustered:16 indisvalid:16 indcheckxmin:16 indisready:16 indislive:16 indisreplident:16 indkey:22 indcollation:30 indclass:30 indoption:22 indexprs:25 indpred:25"},
    {"pg_constraint", 2606, "r", 11, "oid:26 conname:19 connamespace:26 contype:18 condeferrable:16 condeferred:16 convalidated:16 conrelid:26 contypid:26 conindid:26 conparentid:26 confrelid:26 confupdtype:18 confdeltype:18 confmatchtype:18 conislocal:16 coninhcount:21 connoinherit:16 conkey:1005 confkey:1005 conbin:25"},
    {"pg_attrdef", 2604, "r", 11, "oid:26 adrelid:26 adnum:21 adbin:25"},
    {"pg_database", 1262, "r", 11, "oid:26 datname:19 datdba:26 encoding:23 datlocprovider:18 datistemplate:16 datallowconn:16 datconnlimit:23 datfrozenxid:28 datminmxid:28 dattablespace:26 datcollate:25 datctype:25 daticulocale:25 datcollversion:25 datacl:1009"},
    {"pg_sequence", 2224, "r", 11, "seqrelid:26 seqtypid:26 seqstart:20 seqincrement:20 seqmax:20 seqmin:20 seqcache:20 seqcycle:16"},
    {"pg_am", 2601, "r", 11, "oid:26 amname:19 amhandler:24 amtype:18"},
    {"pg_opclass", 2616, "r", 11, "oid:26 opcmethod:26 opcname:19 opcnamespace:26 opcowner:26 opcfamily:26 opcintype:26 opcdefault:16 opckeytype:26"},
    {"pg_depend", 2608, "r", 11, "classid:26 objid:26 objsubid:23 refclassid:26 refobjid:26 refobjsubid:23 deptype:18"},
    {"pg_description", 2609, "r", 11, "objoid:26 classoid:26 objsubid:23 description:25"},
    {"pg_extension", 3079, "r", 11, "oid:26 extname:19 extowner:26 extnamespace:26 extrelocatable:16 extversion:25 extconfig:1028 extcondition:1009"},
    {"pg_enum", 3501, "r", 11, "oid:26 enumtypid:26 enumsortorder:700 enumlabel:19"},
    {"pg_inherits", 2611, "r", 11, "inhrelid:26 inhparent:26 inhseqno:23 inhdetachpending:16"},
    {"pg_roles", 12001, "v", 11, "rolname:19 rolsuper:16 rolinherit:16 rolcreaterole:16 rolcreatedb:16 rolcanlogin:16 rolreplication:16 rolconnlimit:23 rolpassword:25 rolvaliduntil:1184 rolbypassrls:16 rolconfig:1009 oid:26"},
    {"pg_trigger", 2620, "r", 11, "oid:26 tgrelid:26 tgparentid:26 tgname:19 tgfoid:26 tgtype:21 tgenabled:18 tgisinternal:16 tgconstrrelid:26 tgconstrindid:26 tgconstraint:26 tgdeferrable:16 tginitdeferred:16 tgnargs:21 tgattr:22 tgargs:17 tgqual:25 tgoldtable:19 tgnewtable:19"},
    {"pg_event_trigger", 3466, "r", 11, "oid:26 evtname:19 evtevent:19 evtowner:26 evtfoid:26 evtenabled:18 evttags:1009"},
    {"pg_rewrite", 2618, "r", 11, "oid:26 rulename:19 ev_class:26 ev_type:18 ev_enabled:18 is_instead:16 ev_qual:25 ev_action:25"},
    {"pg_cursors", 12065, "v", 11, "name:25 statement:25 is_holdable:16 is_binary:16 is_scrollable:16 creation_time:1184"},
    {"pg_prepared_statements", 12095, "v", 11, "name:25 statement:25 prepare_time:1184 parameter_types:2211 from_sql:16 generic_plans:20 custom_plans:20"},
    {"pg_policy", 3256, "r", 11, "oid:26 polname:19 polrelid:26 polcmd:18 polpermissive:16 polroles:1028 polqual:25 polwithcheck:25"},
    {"pg_policies", 12055, "v", 11, "schemaname:19 tablename:19 policyname:19 permissive:25 roles:1003 cmd:25 qual:25 with_check:25"},
    {"pg_default_acl", 826, "r", 11, "oid:26 defaclrole:26 defaclnamespace:26 defaclobjtype:18 defaclacl:1009"},
    {"pg_db_role_setting", 2964, "r", 11, "setdatabase:26 setrole:26 setconfig:1009"},
    {"pg_collation", 3456, "r", 11, "oid:26 collname:19 collnamespace:26 collowner:26 collprovider:18 collisdeterministic:16 collencoding:23 collcollate:25 collctype:25 colliculocale:25 collversion:25"},
    {"pg_statistic_ext", 3381, "r", 11, "oid:26 stxrelid:26 stxname:19 stxnamespace:26 stxowner:26 stxstattarget:23 stxkeys:22 stxkind:1002 stxexprs:25"},
    {"pg_publication", 6104, "r", 11, "oid:26 pubname:19 pubowner:26 puballtables:16 pubinsert:16 pubupdate:16 pubdelete:16 pubtruncate:16 pubviaroot:16"},
    {"pg_publication_namespace", 6237, "r", 11, "oid:26 pnpubid:26 pnnspid:26"},
    {"pg_publication_rel", 6106, "r", 11, "oid:26 prpubid:26 prrelid:26 prqual:25 prattrs:22"},
    {"information_schema.column_privileges", 13190, "v", 13183, "grantor:19 grantee:19 table_catalog:19 table_schema:19 table_name:19 column_name:19 privilege_type:1043 is_grantable:1043"},
    {"pg_authid", 1260, "r", 11, "oid:26 rolname:19 rolsuper:16 rolinherit:16 rolcreaterole:16 rolcreatedb:16 rolcanlogin:16 rolreplication:16 rolbypassrls:16 rolconnlimit:23 rolpassword:25 rolvaliduntil:1184"},
    {"pg_auth_members", 1261, "r", 11, "oid:26 roleid:26 member:26 grantor:26 admin_option:16 inherit_option:16 set_option:16"},
    {"pg_largeobject_metadata", 2995, "r", 11, "oid:26 lomowner:26 lomacl:1009"},
    {"pg_user_mappings", 12327, "v", 11, "umid:26 srvid:26 srvname:19 umuser:26 usename:19 umoptions:1009"},
    {"pg_user", 12005, "v", 11, "usename:19 usesysid:26 usecreatedb:16 usesuper:16 userepl:16 usebypassrls:16 passwd:25 valuntil:1184 useconfig:1009"},
    {"pg_settings", 12010, "v", 11, "name:25 setting:25 unit:25 category:25 short_desc:25 extra_desc:25 context:25 vartype:25 source:25 min_val:25 max_val:25 enumvals:1009 boot_val:25 reset_val:25 sourcefile:25 sourceline:23 pending_restart:16"},
    {"pg_proc", 1255, "r", 11, "oid:26 proname:19 pronamespace:26 proowner:26 prolang:26 procost:700 prorows:700 provariadic:26 prosupport:24 prokind:18 prosecdef:16 proleakproof:16 proisstrict:16 proretset:16 provolatile:18 proparallel:18 pronargs:21 pronargdefaults:21 prorettype:26 proargtypes:30 proallargtypes:1028 proargmodes:1002 proargnames:1009 proargdefaults:25 protrftypes:1028 prosrc:25 probin:25 prosqlbody:25 proconfig:1009 proacl:1009"},
    {"pg_language", 2612, "r", 11, "oid:26 lanname:19 lanowner:26 lanispl:16 lanpltrusted:16 lanplcallfoid:26 laninline:26 lanvalidator:26 lanacl:1009"},
    {"information_schema.routines", 13220, "v", 13183, "specific_catalog:19 specific_schema:19 specific_name:19 routine_catalog:19 routine_schema:19 routine_name:19 routine_type:1043 data_type:1043 type_udt_name:19 routine_body:1043 routine_definition:1043 external_language:1043 is_deterministic:1043 security_type:1043"},
    {"pg_partitioned_table", 3350, "r", 11, "partrelid:26 partstrat:18 partnatts:21 partdefid:26 partattrs:22 partclass:30 partcollation:30 partexprs:25"},
    {"pg_available_extensions", 12050, "v", 11, "name:19 default_version:25 installed_version:25 comment:25"},
    {"pg_range", 3541, "r", 11, "rngtypid:26 rngsubtype:26 rngmultitypid:26 rngcollation:26 rngsubopc:26 rngcanonical:25 rngsubdiff:25"},
    {"pg_timezone_names", 12040, "v", 11, "name:25 abbrev:25 utc_offset:1186 is_dst:16"},
    {"pg_timezone_abbrevs", 12045, "v", 11, "abbrev:25 utc_offset:1186 is_dst:16"},
    {"pg_views", 12015, "v", 11, "schemaname:19 viewname:19 viewowner:19 definition:25"},
    {"pg_tables", 12020, "v", 11, "schemaname:19 tablename:19 tableowner:19 tablespace:19 hasindexes:16 hasrules:16 hastriggers:16 rowsecurity:16"},
    {"pg_matviews", 12025, "v", 11, "schemaname:19 matviewname:19 matviewowner:19 tablespace:19 hasindexes:16 ispopulated:16 definition:25"},
    {"pg_indexes", 12030, "v", 11, "schemaname:19 tablename:19 indexname:19 tablespace:19 indexdef:25"},
    {"pg_sequences", 12035, "v", 11, "schemaname:19 sequencename:19 sequenceowner:19 data_type:2206 start_value:20 min_value:20 max_value:20 increment_by:20 cycle:16 cache_size:20 last_value:20"},
    // Relations pg_dump reads that hold nothing here but the two tablespaces.
    {"pg_tablespace", 1213, "r", 11, "oid:26 spcname:19 spcowner:26 spcacl:1009 spcoptions:1009"},
    {"pg_init_privs", 3394, "r", 11, "objoid:26 classoid:26 objsubid:23 privtype:18 initprivs:1009"},
    {"pg_foreign_data_wrapper", 2328, "r", 11, "oid:26 fdwname:19 fdwowner:26 fdwhandler:26 fdwvalidator:26 fdwacl:1009 fdwoptions:1009"},
    {"pg_foreign_server", 1417, "r", 11, "oid:26 srvname:19 srvowner:26 srvfdw:26 srvtype:25 srvversion:25 srvacl:1009 srvoptions:1009"},
    {"pg_foreign_table", 3118, "r", 11, "ftrelid:26 ftserver:26 ftoptions:1009"},
    {"pg_user_mapping", 1418, "r", 11, "oid:26 umuser:26 umserver:26 umoptions:1009"},
    {"pg_transform", 3576, "r", 11, "oid:26 trftype:26 trflang:26 trffromsql:24 trftosql:24"},
    {"pg_subscription", 6100, "r", 11, "oid:26 subdbid:26 subskiplsn:25 subname:19 subowner:26 subenabled:16 subbinary:16 substream:16 subtwophasestate:18 subdisableonerr:16 subconninfo:25 subslotname:19 subsynccommit:25 subpublications:1009"},
    {"pg_seclabels", 12099, "v", 11, "objoid:26 classoid:26 objsubid:23 objtype:25 objnamespace:26 objname:25 provider:25 label:25"},
    {"pg_ts_parser", 3601, "r", 11, "oid:26 prsname:19 prsnamespace:26 prsstart:24 prstoken:24 prsend:24 prsheadline:24 prslextype:24"},
    {"pg_ts_template", 3764, "r", 11, "oid:26 tmplname:19 tmplnamespace:26 tmplinit:24 tmpllexize:24"},
    {"pg_ts_dict", 3600, "r", 11, "oid:26 dictname:19 dictnamespace:26 dictowner:26 dicttemplate:26 dictinitoption:25"},
    {"pg_ts_config", 3602, "r", 11, "oid:26 cfgname:19 cfgnamespace:26 cfgowner:26 cfgparser:26"},
    {"pg_opfamily", 2753, "r", 11, "oid:26 opfmethod:26 opfname:19 opfnamespace:26 opfowner:26"},
    {"pg_operator", 2617, "r", 11, "oid:26 oprname:19 oprnamespace:26 oprowner:26 oprkind:18 oprcanmerge:16 oprcanhash:16 oprleft:26 oprright:26 oprresult:26 oprcom:26 oprnegate:26 oprcode:24 oprrest:24 oprjoin:24"},
    {"pg_cast", 2605, "r", 11, "oid:26 castsource:26 casttarget:26 castfunc:26 castcontext:18 castmethod:18"},
    {"pg_conversion", 2607, "r", 11, "oid:26 conname:19 connamespace:26 conowner:26 conforencoding:23 contoencoding:23 conproc:24 condefault:16"},
    {"pg_amop", 2602, "r", 11, "oid:26 amopfamily:26 amoplefttype:26 amoprighttype:26 amopstrategy:21 amoppurpose:18 amopopr:26 amopmethod:26 amopsortfamily:26"},
    {"pg_amproc", 2603, "r", 11, "oid:26 amprocfamily:26 amproclefttype:26 amprocrighttype:26 amprocnum:21 amproc:24"},
    {"information_schema.schemata", 13201, "v", 13183, "catalog_name:19 schema_name:19 schema_owner:19 default_character_set_catalog:19 default_character_set_schema:19 default_character_set_name:19 sql_path:1043"},
    {"information_schema.tables", 13202, "v", 13183, "table_catalog:19 table_schema:19 table_name:19 table_type:1043 self_referencing_column_name:19 reference_generation:1043 user_defined_type_catalog:19 user_defined_type_schema:19 user_defined_type_name:19 is_insertable_into:1043 is_typed:1043 commit_action:1043"},
    {"information_schema.columns", 13203, "v", 13183, "table_catalog:19 table_schema:19 table_name:19 column_name:19 ordinal_position:23 column_default:1043 is_nullable:1043 data_type:1043 character_maximum_length:23 character_octet_length:23 numeric_precision:23 numeric_precision_radix:23 numeric_scale:23 datetime_precision:23 interval_type:1043 interval_precision:23 character_set_catalog:19 character_set_schema:19 character_set_name:19 collation_catalog:19 collation_schema:19 collation_name:19 domain_catalog:19 domain_schema:19 domain_name:19 udt_catalog:19 udt_schema:19 udt_name:19 scope_catalog:19 scope_schema:19 scope_name:19 maximum_cardinality:23 dtd_identifier:19 is_self_referencing:1043 is_identity:1043 identity_generation:1043 identity_start:1043 identity_increment:1043 identity_maximum:1043 identity_minimum:1043 identity_cycle:1043 is_generated:1043 generation_expression:1043 is_updatable:1043"},
    {"information_schema.table_constraints", 13204, "v", 13183, "constraint_catalog:19 constraint_schema:19 constraint_name:19 table_catalog:19 table_schema:19 table_name:19 constraint_type:1043 is_deferrable:1043 initially_deferred:1043 enforced:1043 nulls_distinct:1043"},
    {"information_schema.key_column_usage", 13205, "v", 13183, "constraint_catalog:19 constraint_schema:19 constraint_name:19 table_catalog:19 table_schema:19 table_name:19 column_name:19 ordinal_position:23 position_in_unique_constraint:23"},
    {"information_schema.referential_constraints", 13206, "v", 13183, "constraint_catalog:19 constraint_schema:19 constraint_name:19 unique_constraint_catalog:19 unique_constraint_schema:19 unique_constraint_name:19 match_option:1043 update_rule:1043 delete_rule:1043"},
    {"information_schema.constraint_column_usage", 13207, "v", 13183, "table_catalog:19 table_schema:19 table_name:19 column_name:19 constraint_catalog:19 constraint_schema:19 constraint_name:19"},
    {"information_schema.check_constraints", 13208, "v", 13183, "constraint_catalog:19 constraint_schema:19 constraint_name:19 check_clause:1043"},
    {"information_schema.sequences", 13209, "v", 13183, "sequence_catalog:19 sequence_schema:19 sequence_name:19 data_type:1043 numeric_precision:23 numeric_precision_radix:23 numeric_scale:23 start_value:1043 minimum_value:1043 maximum_value:1043 increment:1043 cycle_option:1043"},
    {"information_schema.views", 13210, "v", 13183, "table_catalog:19 table_schema:19 table_name:19 view_definition:1043 check_option:1043 is_updatable:1043 is_insertable_into:1043 is_trigger_updatable:1043 is_trigger_deletable:1043 is_trigger_insertable_into:1043"},
};

// A cheap test that can only rule names out. "pg_nothing" passes and is rejected later by the
// scan. So is "pg_catalog.pg_class", which has the right prefix but equals no entry, because
// pg_catalog relations are stored bare; a qualified name of that kind has to be reduced first, as
// f_ca_base_name does.
bool may_be_relation(std::string_view name) {
  return name.starts_with("pg_") || name.starts_with("information_schema.");
}

// Turns a column text into a list of [name, type OID] pairs in written order: "oid:26 amname:19"
// gives [["oid", 26], ["amname", 19]]. The text must have one space between items, one colon in
// each item and only digits after the colon, as nothing is checked here. An empty text gives an
// empty list.
Value columns_of(std::string_view written) {
  Value out = Value::list();
  while (!written.empty()) {
    // For the last item there is no further space, so find returns npos, and substr(0, npos) then
    // takes everything that is left.
    size_t end = written.find(' ');
    std::string_view item = written.substr(0, end);
    size_t colon = item.find(':');
    int64_t type = 0;
    // Builds the number digit by digit: "1009" goes through 1, 10 and 100 to 1009. The loop starts
    // after the colon, so the column name never reaches the arithmetic.
    for (char c : item.substr(colon + 1)) type = type * 10 + (c - '0');
    out.items().push_back(Value::list({Value::text(item.substr(0, colon)), num(type)}));
    // The npos case needs its own branch. npos + 1 wraps round to 0, so substr(end + 1) would give
    // back the same last item and the loop would never end. The empty view is what stops it.
    written = end == std::string_view::npos ? std::string_view() : written.substr(end + 1);
  }
  return out;
}

// The item order is name, OID, kind, namespace, columns. Readers pick items by slot, as
// pg_attribute does with catalog_relation_slot::kOid and kColumns, so the order here and those
// slot numbers have to change together.
Value relation_value(const RelationDef& d) {
  return Value::list({Value::text(d.name), num(d.oid), Value::text(d.kind), num(d.nsp), columns_of(d.columns)});
}

// The one lookup behind f_ca_find, f_ca_is_relation and f_ca_columns. The result points into
// kRelations itself, so it stays valid for the whole run and its distance from the start of the
// array is the entry's index. nullptr stands for every kind of miss.
const RelationDef* find_def(const Value& name) {
  // The type test comes first because text_view is meant for text values; a null or a number ends
  // here as "not found" instead of being read as a string.
  if (!name.is_text() || !may_be_relation(name.text_view())) return nullptr;
  for (const RelationDef& d : kRelations) {
    // A string_view comparison covers length and content, so a name that is only the beginning of
    // an entry, such as "pg_class" against "pg_class_x", does not match.
    if (name.text_view() == d.name) return &d;
  }
  return nullptr;
}

// Every catalogue relation's value, made once: an immortal constant that
// callers only read (a regclass name looks through it for each row).
const Value& all_relations() {
  // A function-local static is initialised on first use, and the language makes that happen once
  // even when several threads arrive together. Later calls only return the reference, so the
  // column texts are not parsed again.
  static const Value all = [] {
    Value out = Value::list();
    // One value is pushed for each entry, with none skipped, so item i of the list always
    // describes kRelations[i]. f_ca_find depends on this; a filter or a sort here would make it
    // return the wrong relation.
    for (const RelationDef& d : kRelations) out.items().push_back(relation_value(d));
    // This happens after the list is complete and before any caller can see it. Pushing further
    // items after this point would change a value that is meant to stay constant.
    rt::make_immortal(out);
    return out;
  }();
  return all;
}

}  // namespace

// Hands out the shared list in registry order. Callers must treat it as read-only, since the same
// constant serves every later lookup; pg_attribute, for one, walks it to describe the system
// relations.
Value f_ca_relations() { return all_relations(); }

// Gives the relation's five-item value, or a null value when the name is not a system relation, so
// a caller has to test for null before reading slots.
Value f_ca_find(const Value& name) {
  const RelationDef* d = find_def(name);
  // Subtracting the array start from the entry pointer gives its index: pg_class is the second
  // entry, so the difference is 1 and item 1 of the list is its value. The cast is sound because
  // find_def only returns pointers into this array.
  return d == nullptr ? Value() : all_relations().items()[static_cast<size_t>(d - kRelations)];
}

// Needs only the scan, so asking this question does not cause the full list of relation values to
// be built.
bool f_ca_is_relation(const Value& name) { return find_def(name) != nullptr; }

// Parses the column text again on each call instead of reading the shared list, so the caller gets
// a list of its own. An unknown name gives an empty list, not null, and can be iterated directly.
// Each registered relation has at least one column, so an empty result still means "no such
// relation".
Value f_ca_columns(const Value& name) {
  const RelationDef* d = find_def(name);
  return d == nullptr ? Value::list() : columns_of(d->columns);
}

// Keeps what follows the last dot: "information_schema.tables" becomes "tables", and "a.b.c"
// becomes "c". A name without a dot comes back as the value passed in. The split is purely textual
// and does not check that either part exists.
Value f_ca_base_name(const Value& name) {
  std::string_view n = rt::r_text(name).text_view();
  size_t dot = n.rfind('.');
  return dot == std::string_view::npos ? name : Value::text(n.substr(dot + 1));
}

// Knows just the four namespaces listed in the switch. Any other OID, and any value that is not a
// native integer, gives null, so callers have to be ready for a namespace without a name.
Value f_ca_nsp_name(const Value& oid) {
  // This guard has to stand before the switch, since as_native is only meaningful once is_native
  // has held.
  if (!oid.is_native()) return Value();
  switch (oid.as_native()) {
    case nsp_oid::kCatalog: return Value::text("pg_catalog");
    case nsp_oid::kPublic: return Value::text("public");
    case nsp_oid::kInformationSchema: return Value::text("information_schema");
    case nsp_oid::kToast: return Value::text("pg_toast");
    default: return Value();
  }
}

}  // namespace pg_library
