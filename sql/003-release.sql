-- The production line, schema version 3: a job's quantity over the line, the versions of each
-- job the line has run, and a chained log: each row of a station names the SHA-256 of the
-- station's row before it, so that a row changed, removed or inserted breaks the chain. Run by
-- the database's owner after 002-stations.sql.

-- A number a run left reserved (it died with a chip in the socket) is made void at the
-- station's next start; unsure says that its chip may be good, so that a job's quantity counts
-- it, while a number made void by a chip that failed does not count.
ALTER TABLE public.vantorelle_allocation ADD COLUMN unsure boolean NOT NULL DEFAULT false;

-- Each version of a job a station of the line started a run of: a station refuses a version
-- lower than one the line has run under the job's name.
CREATE TABLE public.vantorelle_job_run (
  name       text NOT NULL,
  version    text NOT NULL,
  hash       text NOT NULL,
  quantity   numeric(20),
  job_text   text NOT NULL,  -- the job file, signatures too: what a chip's record names
  station    text NOT NULL,
  first_at   timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (name, version, hash)
);

-- The board's firmware version, and the chain: the SHA-256 (hex) of the station's row before,
-- or 'start' for its first. Rows written before this version have no chain.
ALTER TABLE public.vantorelle_log ADD COLUMN firmware text, ADD COLUMN chain text;

-- A row as its chain hashes it, the same text vantorelle-cli report --verify builds from the
-- row's fields: each field as its length in bytes of UTF-8, a colon and its text, or '-' for none,
-- joined by commas, in this order.
CREATE FUNCTION public.vantorelle_row_text(l public.vantorelle_log) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT pg_catalog.string_agg(CASE WHEN f IS NULL THEN '-'
                                    ELSE pg_catalog.octet_length(pg_catalog.convert_to(f, 'UTF8'))::text
                                         || ':' || f END,
                               ',' ORDER BY n)
  FROM pg_catalog.unnest(ARRAY[l.id::text, l.attempt,
      pg_catalog.floor(EXTRACT(epoch FROM l.logged_at) * 1000000)::bigint::text, l.chip_time,
      l.station, l.operator, l.lot, l.job, l.port, l.chip, l.signature, l.image_checksum,
      l.serial::text, l.result, l.cause, l.seconds::numeric(20, 6)::text, l.program, l.firmware,
      l.chain]) WITH ORDINALITY AS t(f, n)
$$;

-- The SHA-256 of a row's text (hex): what the station's next row names.
CREATE FUNCTION public.vantorelle_row_hash(l public.vantorelle_log) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT pg_catalog.encode(pg_catalog.sha256(pg_catalog.convert_to(
    public.vantorelle_row_text(l), 'UTF8')), 'hex')
$$;

DROP FUNCTION public.vantorelle_append_log(text, text, text, text, text, text, text, text, text,
  numeric, text, text, double precision, text);

-- One row of this station's log, chained to the station's row before it; a row replayed with
-- the same attempt is written once. A good chip's number must be one this station holds: used,
-- or still reserved when its settle was lost (the station's next start makes it void).
CREATE FUNCTION public.vantorelle_append_log(p_attempt text, p_chip_time text,
    p_operator text, p_lot text, p_job text, p_port text, p_chip text, p_signature text,
    p_image_checksum text, p_serial numeric, p_result text, p_cause text,
    p_seconds double precision, p_program text, p_firmware text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE
  s public.vantorelle_station;
  prev public.vantorelle_log;
  head text := 'start';
BEGIN
  PERFORM pg_catalog.set_config('synchronous_commit', 'on', true);
  s := public.vantorelle_my_station(true);
  IF p_result = 'ok' AND p_serial IS NOT NULL AND NOT EXISTS (
      SELECT 1 FROM public.vantorelle_allocation
      WHERE value = p_serial AND station = s.name AND state IN ('used', 'reserved')) THEN
    RAISE EXCEPTION 'serial number % is no number station % used', p_serial, s.name;
  END IF;
  -- One row at a time per station: each names the one before it.
  PERFORM pg_catalog.pg_advisory_xact_lock(7251994, s.id);
  IF EXISTS (SELECT 1 FROM public.vantorelle_log WHERE station = s.name AND attempt = p_attempt)
  THEN
    RETURN;
  END IF;
  SELECT * INTO prev FROM public.vantorelle_log WHERE station = s.name ORDER BY id DESC LIMIT 1;
  IF FOUND THEN
    head := public.vantorelle_row_hash(prev);
  END IF;
  INSERT INTO public.vantorelle_log (attempt, chip_time, station, operator, lot, job, port, chip,
      signature, image_checksum, serial, result, cause, seconds, program, firmware, chain)
    VALUES (p_attempt, p_chip_time, s.name, p_operator, p_lot, p_job, p_port, p_chip,
      p_signature, p_image_checksum, p_serial, p_result, p_cause, p_seconds, p_program,
      p_firmware, head)
    ON CONFLICT (station, attempt) DO NOTHING;
END $$;

-- A station's signed word on the head of its chain: its chained rows up to there and the
-- SHA-256 of the last, signed with the station's own Ed25519 key (vantorelle-cli report
-- --verify checks them against the station's public key). The owner can remove a checkpoint,
-- not make one.
CREATE TABLE public.vantorelle_checkpoint (
  id         bigserial PRIMARY KEY,
  station    text NOT NULL,
  rows       bigint NOT NULL,
  head       text NOT NULL,
  made_at    text NOT NULL,
  key        text NOT NULL,
  signature  text NOT NULL,
  logged_at  timestamptz NOT NULL DEFAULT now()
);

-- The head of this station's chain: how many chained rows it has, and the SHA-256 of the last.
CREATE FUNCTION public.vantorelle_chain_head(OUT p_rows bigint, OUT p_head text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE
  s public.vantorelle_station;
  last public.vantorelle_log;
BEGIN
  s := public.vantorelle_my_station(true);
  PERFORM pg_catalog.pg_advisory_xact_lock(7251994, s.id);
  SELECT count(*) INTO p_rows FROM public.vantorelle_log
    WHERE station = s.name AND chain IS NOT NULL;
  SELECT * INTO last FROM public.vantorelle_log
    WHERE station = s.name AND chain IS NOT NULL ORDER BY id DESC LIMIT 1;
  IF FOUND THEN
    p_head := public.vantorelle_row_hash(last);
  END IF;
END $$;

-- A checkpoint of this station's chain, as the station signed it.
CREATE FUNCTION public.vantorelle_add_checkpoint(p_rows bigint, p_head text, p_made_at text,
                                                 p_key text, p_signature text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE s public.vantorelle_station;
BEGIN
  PERFORM pg_catalog.set_config('synchronous_commit', 'on', true);
  s := public.vantorelle_my_station(true);
  INSERT INTO public.vantorelle_checkpoint (station, rows, head, made_at, key, signature)
    VALUES (s.name, p_rows, p_head, p_made_at, p_key, p_signature);
END $$;

-- The quantity of a job (by its hash) as the owner registered it with its series (db series add
-- JOB): the line holds to it whatever a station passes.
CREATE TABLE public.vantorelle_job_quantity (
  hash     text PRIMARY KEY,
  quantity numeric(20) NOT NULL CHECK (quantity >= 1)
);

DROP FUNCTION public.vantorelle_reserve(text, text, text);
DROP FUNCTION public.vantorelle_void_left();

-- A number for the next chip: the lowest failed one that no other station is taking, else the
-- series' next; refused past the series' last value, beyond the station's sockets, and once
-- the job's quantity (when it has one) of good chips is made or in a socket: SQLSTATE VQ001.
CREATE FUNCTION public.vantorelle_reserve(p_series text, p_board text, p_job text,
                                          p_quantity numeric) RETURNS numeric
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE
  s public.vantorelle_station;
  v numeric;
  held bigint;
  counted bigint;
  limited numeric;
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
  -- The smaller of the station's quantity and the owner's (LEAST, a construct of SQL, passes
  -- NULLs over).
  SELECT LEAST(p_quantity, q.quantity) INTO limited
    FROM (SELECT 1) AS one LEFT JOIN public.vantorelle_job_quantity q ON q.hash = p_job;
  IF limited IS NOT NULL THEN
    -- One count at a time per job over the line: two stations never both take the last one.
    PERFORM pg_catalog.pg_advisory_xact_lock(7251993, pg_catalog.hashtext(p_job));
    SELECT count(*) INTO counted FROM public.vantorelle_allocation
      WHERE job = p_job AND (state IN ('used', 'reserved') OR (state = 'void' AND unsure));
    IF counted >= limited THEN
      RAISE EXCEPTION USING ERRCODE = 'VQ001', MESSAGE = pg_catalog.format(
        'the job''s quantity is reached: %s of %s good chips are made or in a socket now',
        counted, limited);
    END IF;
  END IF;
  SELECT value INTO v FROM public.vantorelle_allocation
    WHERE series = p_series AND state = 'failed' ORDER BY value LIMIT 1 FOR UPDATE SKIP LOCKED;
  IF FOUND THEN
    UPDATE public.vantorelle_allocation
      SET state = 'reserved', station = s.name, board = p_board, job = p_job,
          reserved_at = now(), settled_at = NULL, unsure = false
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

-- After the station's journal is written: the numbers it left reserved (a run died with a chip
-- in the socket) are void, since that chip may carry them, and unsure. Returns how many.
CREATE FUNCTION public.vantorelle_void_left() RETURNS bigint
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE
  s public.vantorelle_station;
  n bigint;
BEGIN
  PERFORM pg_catalog.set_config('synchronous_commit', 'on', true);
  s := public.vantorelle_my_station(true);
  UPDATE public.vantorelle_allocation SET state = 'void', settled_at = now(), unsure = true
    WHERE station = s.name AND state = 'reserved';
  GET DIAGNOSTICS n = ROW_COUNT;
  RETURN n;
END $$;

-- The versions of the job named that the line has run: the station compares them with its
-- own before it notes its run (vantorelle_note_job).
CREATE FUNCTION public.vantorelle_job_versions(p_name text) RETURNS SETOF text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM public.vantorelle_my_station(true);
  RETURN QUERY SELECT DISTINCT r.version FROM public.vantorelle_job_run r WHERE r.name = p_name;
END $$;

-- This station's run of a job's version, noted once.
CREATE FUNCTION public.vantorelle_note_job(p_name text, p_version text, p_hash text,
                                           p_quantity numeric, p_job_text text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
  SET lock_timeout = '5s' AS $$
DECLARE s public.vantorelle_station;
BEGIN
  PERFORM pg_catalog.set_config('synchronous_commit', 'on', true);
  s := public.vantorelle_my_station(true);
  INSERT INTO public.vantorelle_job_run (name, version, hash, quantity, job_text, station)
    VALUES (p_name, p_version, p_hash, p_quantity, p_job_text, s.name)
    ON CONFLICT (name, version, hash) DO NOTHING;
END $$;

REVOKE ALL ON public.vantorelle_job_run, public.vantorelle_checkpoint,
  public.vantorelle_job_quantity FROM PUBLIC;
-- Read as the log is (a station's report): changed only through the functions, or the owner.
GRANT SELECT ON public.vantorelle_job_run, public.vantorelle_checkpoint,
  public.vantorelle_job_quantity TO vantorelle_station;
REVOKE ALL ON FUNCTION public.vantorelle_reserve, public.vantorelle_void_left,
  public.vantorelle_job_versions, public.vantorelle_note_job, public.vantorelle_append_log,
  public.vantorelle_row_text, public.vantorelle_row_hash, public.vantorelle_chain_head,
  public.vantorelle_add_checkpoint FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.vantorelle_reserve, public.vantorelle_void_left,
  public.vantorelle_job_versions, public.vantorelle_note_job, public.vantorelle_append_log,
  public.vantorelle_chain_head, public.vantorelle_add_checkpoint TO vantorelle_station;
