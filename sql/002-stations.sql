-- The production line of Vantorelle stations, schema version 2: a station is its login.
-- Run by the database's owner after 001-line.sql (vantorelle-cli --db URL db setup does both, in
-- one transaction).
--
-- What a station may do, it does through the functions below, and only for itself: each takes
-- the calling station from the login (session_user) through vantorelle_station, never from an
-- argument. The functions run with the owner's rights (SECURITY DEFINER), so they are written
-- the way PostgreSQL's manual asks of such functions: every name qualified by its schema, and
-- a search_path of pg_catalog and pg_temp last, so that nothing a station makes (a temporary
-- table, a function of its own) stands in for the owner's objects. Every function that settles
-- a number or writes a row commits synchronously whatever the server's synchronous_commit, and
-- waits for a held row at most lock_timeout, so a station never hangs on another's lock.
--
-- The owner's part (plain SQL, or the commands of vantorelle-cli db):
--   CREATE ROLE station1 LOGIN IN ROLE vantorelle_station;           -- then a password or a certificate
--   INSERT INTO vantorelle_station (name, role, sockets) VALUES ('line-1', 'station1', 2);
--   a series: vantorelle-cli --db URL db series add JOB

-- The stations of the line: the login each is, and how many numbers it may hold reserved at
-- once (its sockets). run_host, run_pid and run_since name the run that holds the station now.
CREATE TABLE public.vantorelle_station (
  id        integer GENERATED ALWAYS AS IDENTITY UNIQUE,
  name      text PRIMARY KEY CHECK (name <> ''),
  role      name NOT NULL UNIQUE,
  sockets   integer NOT NULL CHECK (sockets BETWEEN 1 AND 256),
  run_host  text,
  run_pid   bigint,
  run_since timestamptz
);

-- A series now fixes the whole rule a job must match: the field, the first number and the step.
-- A series of version 1 has no field yet: its owner adds it (db series add) before it is used.
ALTER TABLE public.vantorelle_series
  ADD COLUMN field_address integer,
  ADD COLUMN field_size    integer,
  ADD COLUMN field_format  text CHECK (field_format IN ('le', 'be', 'ascii', 'bcd')),
  ADD COLUMN first_value   numeric(20),
  ADD CONSTRAINT vantorelle_series_range CHECK (next_value >= 0 AND last_value >= 0);

-- A row's attempt is the station's own id: unique per station, so that no station can claim
-- another's id before it and have that station's row dropped as a replay.
ALTER TABLE public.vantorelle_log DROP CONSTRAINT vantorelle_log_attempt_key;
ALTER TABLE public.vantorelle_log ADD CONSTRAINT vantorelle_log_station_attempt
  UNIQUE (station, attempt);

DROP FUNCTION public.vantorelle_open_series(text, numeric, numeric, numeric);
DROP FUNCTION public.vantorelle_reserve(text, text, text, text);
DROP FUNCTION public.vantorelle_settle(text, numeric, text, text);
DROP FUNCTION public.vantorelle_void_left(text);
DROP FUNCTION public.vantorelle_append_log(text, text, text, text, text, text, text, text, text,
  text, numeric, text, text, double precision, text);

-- The calling login's station; an error when the login is no station of the line. With
-- running, also an error unless this session holds the station's run (vantorelle_begin_run).
CREATE FUNCTION public.vantorelle_my_station(running boolean) RETURNS public.vantorelle_station
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE s public.vantorelle_station;
BEGIN
  SELECT * INTO s FROM public.vantorelle_station WHERE role = session_user;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'the login % is no station of this line: its owner adds it with '
      'vantorelle-cli --db URL db station add NAME %', session_user, session_user;
  END IF;
  IF running AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_locks
      WHERE locktype = 'advisory' AND pid = pg_catalog.pg_backend_pid() AND granted
        AND classid = 7251991 AND objid = s.id AND objsubid = 2) THEN
    RAISE EXCEPTION 'this connection does not hold the run of station %', s.name;
  END IF;
  RETURN s;
END $$;

-- The start of a run: this login must be the station named, with no more boards than its
-- sockets, and no other run of the station anywhere (held until this connection ends). Returns
-- nothing; refused with the host and process of the run that holds the station.
CREATE FUNCTION public.vantorelle_begin_run(p_station text, p_host text, p_pid bigint,
                                            p_boards integer) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE s public.vantorelle_station;
BEGIN
  PERFORM pg_catalog.set_config('synchronous_commit', 'on', true);
  s := public.vantorelle_my_station(false);
  IF s.name IS DISTINCT FROM p_station THEN
    RAISE EXCEPTION 'this login (%) is station %, not %', session_user, s.name, p_station;
  END IF;
  IF p_boards > s.sockets THEN
    RAISE EXCEPTION 'station % may hold % serial number% at once, not % (its owner sets its '
      'sockets: db station add)', s.name, s.sockets, CASE WHEN s.sockets = 1 THEN '' ELSE 's' END,
      p_boards;
  END IF;
  IF NOT pg_catalog.pg_try_advisory_lock(7251991, s.id) THEN
    RAISE EXCEPTION 'station % is running on % (process %, since %): one run per station at once',
      s.name, coalesce(s.run_host, '?'), coalesce(s.run_pid::text, '?'),
      coalesce(pg_catalog.to_char(s.run_since, 'YYYY-MM-DD HH24:MI:SS TZ'), '?');
  END IF;
  UPDATE public.vantorelle_station SET run_host = p_host, run_pid = p_pid, run_since = now()
    WHERE id = s.id;
END $$;

-- A number for the next chip: the lowest failed one that no other station is taking, else the
-- series' next; refused past the series' last value and beyond the station's sockets.
CREATE FUNCTION public.vantorelle_reserve(p_series text, p_board text, p_job text)
  RETURNS numeric
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE
  s public.vantorelle_station;
  v numeric;
  held bigint;
BEGIN
  PERFORM pg_catalog.set_config('synchronous_commit', 'on', true);
  s := public.vantorelle_my_station(true);
  -- One reservation at a time per station: the count below is then exact.
  PERFORM pg_catalog.pg_advisory_xact_lock(7251992, s.id);
  SELECT count(*) INTO held FROM public.vantorelle_allocation
    WHERE station = s.name AND state = 'reserved';
  IF held >= s.sockets THEN
    RAISE EXCEPTION 'station % holds % reserved serial number%, as many as its sockets',
      s.name, held, CASE WHEN held = 1 THEN '' ELSE 's' END;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.vantorelle_series
                 WHERE name = p_series AND field_format IS NOT NULL) THEN
    RAISE EXCEPTION 'the series % is not on the line (its owner adds it: db series add)',
      p_series;
  END IF;
  SELECT value INTO v FROM public.vantorelle_allocation
    WHERE series = p_series AND state = 'failed' ORDER BY value LIMIT 1 FOR UPDATE SKIP LOCKED;
  IF FOUND THEN
    UPDATE public.vantorelle_allocation
      SET state = 'reserved', station = s.name, board = p_board, job = p_job,
          reserved_at = now(), settled_at = NULL
      WHERE series = p_series AND value = v;
    RETURN v;
  END IF;
  UPDATE public.vantorelle_series SET next_value = next_value + step
    WHERE name = p_series AND next_value <= last_value
    RETURNING next_value - step INTO v;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'the series % has no number left', p_series;
  END IF;
  INSERT INTO public.vantorelle_allocation (series, value, station, board, job, state)
    VALUES (p_series, v, s.name, p_board, p_job, 'reserved');
  RETURN v;
END $$;

-- What became of a number this station holds reserved: used, failed or void. Settling twice
-- changes nothing; another station's number is refused.
CREATE FUNCTION public.vantorelle_settle(p_series text, p_value numeric, p_state text)
  RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE s public.vantorelle_station;
BEGIN
  PERFORM pg_catalog.set_config('synchronous_commit', 'on', true);
  s := public.vantorelle_my_station(true);
  IF p_state IS NULL OR p_state NOT IN ('used', 'failed', 'void') THEN
    RAISE EXCEPTION 'no such state %', p_state;
  END IF;
  IF EXISTS (SELECT 1 FROM public.vantorelle_allocation
             WHERE series = p_series AND value = p_value AND station <> s.name) THEN
    RAISE EXCEPTION 'serial number % of the series % is not station %''s', p_value, p_series,
      s.name;
  END IF;
  UPDATE public.vantorelle_allocation SET state = p_state, settled_at = now()
    WHERE series = p_series AND value = p_value AND station = s.name AND state = 'reserved';
END $$;

-- After the station's journal is written: the numbers it left reserved (a run died with a chip
-- in the socket) are void, since that chip may carry them. Returns how many.
CREATE FUNCTION public.vantorelle_void_left() RETURNS bigint
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE
  s public.vantorelle_station;
  n bigint;
BEGIN
  PERFORM pg_catalog.set_config('synchronous_commit', 'on', true);
  s := public.vantorelle_my_station(true);
  UPDATE public.vantorelle_allocation SET state = 'void', settled_at = now()
    WHERE station = s.name AND state = 'reserved';
  GET DIAGNOSTICS n = ROW_COUNT;
  RETURN n;
END $$;

-- One row of this station's log; a row replayed with the same attempt is written once. A good
-- chip's number must be one this station holds: used, or still reserved when its settle was
-- lost (the station's next start makes it void).
CREATE FUNCTION public.vantorelle_append_log(p_attempt text, p_chip_time text,
    p_operator text, p_lot text, p_job text, p_port text, p_chip text, p_signature text,
    p_image_checksum text, p_serial numeric, p_result text, p_cause text,
    p_seconds double precision, p_program text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE s public.vantorelle_station;
BEGIN
  PERFORM pg_catalog.set_config('synchronous_commit', 'on', true);
  s := public.vantorelle_my_station(true);
  IF p_result = 'ok' AND p_serial IS NOT NULL AND NOT EXISTS (
      SELECT 1 FROM public.vantorelle_allocation
      WHERE value = p_serial AND station = s.name AND state IN ('used', 'reserved')) THEN
    RAISE EXCEPTION 'serial number % is no number station % used', p_serial, s.name;
  END IF;
  INSERT INTO public.vantorelle_log (attempt, chip_time, station, operator, lot, job, port, chip,
      signature, image_checksum, serial, result, cause, seconds, program)
    VALUES (p_attempt, p_chip_time, s.name, p_operator, p_lot, p_job, p_port, p_chip,
      p_signature, p_image_checksum, p_serial, p_result, p_cause, p_seconds, p_program)
    ON CONFLICT (station, attempt) DO NOTHING;
END $$;

REVOKE ALL ON public.vantorelle_station FROM PUBLIC;
REVOKE ALL ON FUNCTION public.vantorelle_my_station, public.vantorelle_begin_run,
  public.vantorelle_reserve, public.vantorelle_settle, public.vantorelle_void_left,
  public.vantorelle_append_log FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.vantorelle_my_station, public.vantorelle_begin_run,
  public.vantorelle_reserve, public.vantorelle_settle, public.vantorelle_void_left,
  public.vantorelle_append_log TO vantorelle_station;
GRANT SELECT ON public.vantorelle_station TO vantorelle_station;
