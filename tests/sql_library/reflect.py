# SQLAlchemy's reflection through psycopg2 of the schema in reflect.sql,
# printed as sorted JSON: what inspect() and MetaData.reflect() answer.
# Usage: reflect.py <database url> <schema file>
import json
import sys

from sqlalchemy import MetaData, create_engine, inspect


def main():
    engine = create_engine(sys.argv[1], future=True)
    with engine.begin() as connection:
        for statement in open(sys.argv[2]).read().splitlines():
            if statement.strip():
                connection.exec_driver_sql(statement)
    inspector = inspect(engine)
    out = {}
    for table in sorted(inspector.get_table_names()):
        out[table] = {
            "columns": inspector.get_columns(table),
            "pk": inspector.get_pk_constraint(table),
            "foreign_keys": sorted(inspector.get_foreign_keys(table), key=lambda k: str(k["name"])),
            "indexes": sorted(inspector.get_indexes(table), key=lambda i: i["name"]),
            "unique": sorted(inspector.get_unique_constraints(table), key=lambda u: u["name"]),
            "checks": sorted(inspector.get_check_constraints(table), key=lambda c: c["name"]),
        }
    metadata = MetaData()
    metadata.reflect(bind=engine)
    out["reflected"] = {
        t.name: {
            "columns": [[c.name, str(c.type), c.nullable, c.primary_key,
                         None if c.server_default is None else str(c.server_default.arg)] for c in t.columns],
            "constraints": sorted([type(c).__name__, str(c.name), sorted(col.name for col in c.columns)]
                                  for c in t.constraints),
            "indexes": sorted([i.name, i.unique, [col.name for col in i.columns]] for i in t.indexes),
        }
        for t in metadata.sorted_tables
    }
    print(json.dumps(out, indent=1, sort_keys=True, default=str))


main()
