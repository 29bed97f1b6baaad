-- The production line of Vantorelle stations, schema version 1.
-- Run by the database's owner (vantorelle-cli --db URL db setup does it, in one transaction).
-- Stations get no right on the tables: they reserve, settle and log through the functions
-- below (SECURITY DEFINER, owned by the owner), so a station can neither change nor delete what
-- is written. A station's role is a member of vantorelle_station:
--   CREATE ROLE station1 LOGIN IN ROLE vantorelle_station;   (then a password or a certificate)

-- A serial series: the next number to hand out fresh, the last one allowed, the step.
CREATE TABLE vantorelle_series (
  name        text PRIMARY KEY,
  next_value  numeric(20) NOT NULL,
  last_value  numeric(20) NOT NULL,
  step        numeric(20) NOT NULL CHECK (step > 0)
);

-- Every number handed out, once: reserved before its chip is written; used by a good chip;
-- failed (never written, so handed out again, lowest first); void (its chip may carry it: a
-- failure after writing began, or a station that died with it reserved).
CREATE TABLE vantorelle_allocation (
  series      text NOT NULL REFERENCES vantorelle_series (name),
  value       numeric(20) NOT NULL,
  station     text NOT NULL,
  board       text NOT NULL,
  job         text NOT NULL,
  state       text NOT NULL CHECK (state IN ('reserved', 'used', 'failed', 'void')),
  reserved_at timestamptz NOT NULL DEFAULT now(),
  settled_at  timestamptz,
  PRIMARY KEY (series, value)
);
CREATE INDEX vantorelle_allocation_failed ON vantorelle_allocation (series, value)
  WHERE state = 'failed';

-- One row per chip a station attempted. attempt is the station's own id of the row, so that a
-- row replayed from a station's journal is written once.
CREATE TABLE vantorelle_log (
  id             bigserial PRIMARY KEY,
  attempt        text NOT NULL UNIQUE,
  logged_at      timestamptz NOT NULL DEFAULT now(),
  chip_time      text NOT NULL,
  station        text NOT NULL,
  operator       text NOT NULL,
  lot            text NOT NULL,
  job            text NOT NULL,
  port           text NOT NULL,
  chip           text NOT NULL,
  signature      text NOT NULL,
  image_checksum text NOT NULL,
  serial         numeric(20),
  result         text NOT NULL,
  cause          text NOT NULL,
  seconds        double precision NOT NULL,
  program        text NOT NULL
);

-- The series of a job: made on its first use, and the same rule ever after.
CREATE FUNCTION vantorelle_open_series(p_name text, p_first numeric, p_last numeric,
                                       p_step numeric) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE s vantorelle_series;
BEGIN
  INSERT INTO vantorelle_series (name, next_value, last_value, step)
    VALUES (p_name, p_first, p_last, p_step) ON CONFLICT (name) DO NOTHING;
  SELECT * INTO s FROM vantorelle_series WHERE name = p_name;
  IF s.step <> p_step OR s.last_value <> p_last THEN
    RAISE EXCEPTION 'the series % exists with step % up to %, not step % up to %',
      p_name, s.step, s.last_value, p_step, p_last;
  END IF;
END $$;

-- A number for the next chip: the lowest failed one that no other station is taking, else the
-- series' next; refused past the series' last value.
CREATE FUNCTION vantorelle_reserve(p_series text, p_station text, p_board text, p_job text)
  RETURNS numeric
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE v numeric;
BEGIN
  SELECT value INTO v FROM vantorelle_allocation
    WHERE series = p_series AND state = 'failed' ORDER BY value LIMIT 1 FOR UPDATE SKIP LOCKED;
  IF FOUND THEN
    UPDATE vantorelle_allocation
      SET state = 'reserved', station = p_station, board = p_board, job = p_job,
          reserved_at = now(), settled_at = NULL
      WHERE series = p_series AND value = v;
    RETURN v;
  END IF;
  UPDATE vantorelle_series SET next_value = next_value + step
    WHERE name = p_series AND next_value <= last_value
    RETURNING next_value - step INTO v;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'the series % has no number left (or does not exist)', p_series;
  END IF;
  INSERT INTO vantorelle_allocation (series, value, station, board, job, state)
    VALUES (p_series, v, p_station, p_board, p_job, 'reserved');
  RETURN v;
END $$;

-- What became of a reserved number: used, failed or void. Settling twice changes nothing.
CREATE FUNCTION vantorelle_settle(p_series text, p_value numeric, p_station text, p_state text)
  RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
BEGIN
  IF p_state NOT IN ('used', 'failed', 'void') THEN
    RAISE EXCEPTION 'no such state %', p_state;
  END IF;
  UPDATE vantorelle_allocation SET state = p_state, settled_at = now()
    WHERE series = p_series AND value = p_value AND station = p_station AND state = 'reserved';
END $$;

-- A station starting up: the numbers it left reserved (it died with a chip in the socket) are
-- void, since that chip may carry them. Returns how many.
CREATE FUNCTION vantorelle_void_left(p_station text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE n bigint;
BEGIN
  UPDATE vantorelle_allocation SET state = 'void', settled_at = now()
    WHERE station = p_station AND state = 'reserved';
  GET DIAGNOSTICS n = ROW_COUNT;
  RETURN n;
END $$;

-- One row of the production log; a row replayed with the same attempt is written once.
CREATE FUNCTION vantorelle_append_log(p_attempt text, p_chip_time text, p_station text,
    p_operator text, p_lot text, p_job text, p_port text, p_chip text, p_signature text,
    p_image_checksum text, p_serial numeric, p_result text, p_cause text,
    p_seconds double precision, p_program text) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
  INSERT INTO vantorelle_log (attempt, chip_time, station, operator, lot, job, port, chip,
      signature, image_checksum, serial, result, cause, seconds, program)
    VALUES (p_attempt, p_chip_time, p_station, p_operator, p_lot, p_job, p_port, p_chip,
      p_signature, p_image_checksum, p_serial, p_result, p_cause, p_seconds, p_program)
    ON CONFLICT (attempt) DO NOTHING;
$$;

DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vantorelle_station') THEN
    CREATE ROLE vantorelle_station NOLOGIN;
  END IF;
END $$;
REVOKE ALL ON vantorelle_series, vantorelle_allocation, vantorelle_log FROM PUBLIC;
REVOKE ALL ON FUNCTION vantorelle_open_series, vantorelle_reserve, vantorelle_settle,
  vantorelle_void_left, vantorelle_append_log FROM PUBLIC;
GRANT EXECUTE ON FUNCTION vantorelle_open_series, vantorelle_reserve, vantorelle_settle,
  vantorelle_void_left, vantorelle_append_log TO vantorelle_station;
-- Stations and reports may read the history, never write it.
GRANT SELECT ON vantorelle_series, vantorelle_allocation, vantorelle_log TO vantorelle_station;
-- The schema's version, made by the setup before this script: readable by every station.
GRANT SELECT ON vantorelle_schema TO vantorelle_station;
